/* Preloaded into the Open3D peer only. Debian's python3-open3d 0.16 leaves
 * every ray's mask at 0 while Debian's Embree 3.13.5 is built with ray masks,
 * so every ray misses (cast_rays, count_intersections, the sign of
 * compute_signed_distance). This sets each ray's mask to all ones, then calls
 * Embree's own function. No Embree header: in Embree 3 the mask is the
 * unsigned int at byte 36 of RTCRay, which also opens RTCRayHit. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { kRayMaskOffset = 36 };
static const char kEmbreeLibrary[] = "libembree3.so.3";

typedef void (*RayStreamFunction)(void* scene, void* context, void* rays, unsigned int count,
                                  size_t byteStride);

static RayStreamFunction realIntersect1M;
static RayStreamFunction realOccluded1M;

/* Python loads Open3D, and Embree with it, into a local scope that
 * RTLD_NEXT does not search: ask Embree's own library. */
static RayStreamFunction Resolve(void* embree, const char* name)
{
    void* f = embree ? dlsym(embree, name) : NULL;
    if (!f) {
        fprintf(stderr, "ray mask shim: %s not found in %s\n", name, kEmbreeLibrary);
        abort();
    }
    RayStreamFunction result;
    memcpy(&result, &f, sizeof result);
    return result;
}

/* Embree is loaded long after the shim (Python imports Open3D late): look
 * it up at the first ray, once, whatever thread casts it. */
static pthread_once_t resolved = PTHREAD_ONCE_INIT;
static void ResolveEmbree(void)
{
    void* embree = dlopen(kEmbreeLibrary, RTLD_NOW | RTLD_LOCAL);
    realIntersect1M = Resolve(embree, "rtcIntersect1M");
    realOccluded1M = Resolve(embree, "rtcOccluded1M");
}

static void OpenMasks(void* rays, unsigned int count, size_t byteStride)
{
    const unsigned int all = ~0u;
    for (unsigned int i = 0; i < count; ++i) memcpy((char*)rays + i * byteStride + kRayMaskOffset, &all, sizeof all);
}

void rtcIntersect1M(void* scene, void* context, void* rayHits, unsigned int count, size_t byteStride)
{
    pthread_once(&resolved, ResolveEmbree);
    OpenMasks(rayHits, count, byteStride);
    realIntersect1M(scene, context, rayHits, count, byteStride);
}

void rtcOccluded1M(void* scene, void* context, void* rays, unsigned int count, size_t byteStride)
{
    pthread_once(&resolved, ResolveEmbree);
    OpenMasks(rays, count, byteStride);
    realOccluded1M(scene, context, rays, count, byteStride);
}
