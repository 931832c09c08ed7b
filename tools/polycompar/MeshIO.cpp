#include "MeshIO.h"

#include "FileNames.h"
#include "OffReader.h"
#include "PlyReader.h"
#include "ToolErrors.h"

#include <assimp/BaseImporter.h>
#include <assimp/DefaultIOSystem.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_map>

namespace polycompar {
namespace {

std::string Lower(std::string iText)
{
    for (char& c : iText)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return iText;
}

// Some of Assimp's readers only log what is wrong and go on (its OFF reader
// clamped an out-of-range vertex index to the last vertex): keep the first
// error line so that such a file is refused instead of being silently
// altered. Errors about materials (an OBJ's missing material library or
// material) touch nothing that the tool reads.
class FirstErrorStream : public Assimp::LogStream {
public:
    explicit FirstErrorStream(std::string& oFirstError) : m_FirstError(oFirstError) {}
    void write(const char* iMessage) override
    {
        if (!m_FirstError.empty())
            return;
        std::string text = iMessage;
        // Assimp's prefix, "Error, T0: ".
        const std::size_t prefixEnd = text.find(": ");
        if (prefixEnd != std::string::npos)
            text.erase(0, prefixEnd + 2);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (Lower(text).find("material") == std::string::npos)
            m_FirstError = text;
    }

private:
    std::string& m_FirstError;
};

// Installs the error catcher for one import and removes it after.
class ImportErrorLog {
public:
    ImportErrorLog()
    {
        Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
        Assimp::DefaultLogger::get()->attachStream(new FirstErrorStream(m_FirstError), Assimp::Logger::Err);
    }
    ~ImportErrorLog() { Assimp::DefaultLogger::kill(); }
    ImportErrorLog(const ImportErrorLog&) = delete;
    ImportErrorLog& operator=(const ImportErrorLog&) = delete;

    const std::string& FirstError() const { return m_FirstError; }

private:
    std::string m_FirstError;
};

bool MentionsBadIndex(const std::string& iText)
{
    const std::string lower = Lower(iText);
    return lower.find("index") != std::string::npos && lower.find("out of range") != std::string::npos;
}

[[noreturn]] void ThrowImportFailure(const std::filesystem::path& iFile, const std::string& iAssimpText)
{
    if (iAssimpText.find("No suitable reader found") != std::string::npos)
        throw UnknownFormatError(iFile, "unknown mesh format: meshes are read from .stl, .obj, .ply, .off and the "
                                        "other formats Assimp reads (.3ds, .3mf, .dae, .fbx, .gltf, .glb, ...)");
    if (MentionsBadIndex(iAssimpText))
        throw InputError(iFile, "a face names a missing vertex (" + iAssimpText + ")");
    throw InputError(iFile, "cannot be read as a mesh (" + iAssimpText + ")");
}

std::string FormatPoint(const ORBMathPoint& iPoint)
{
    std::ostringstream text;
    text << '(' << iPoint.x << ", " << iPoint.y << ", " << iPoint.z << ')';
    return text.str();
}

bool IsIdentity(const aiMatrix4x4& iMatrix)
{
    return iMatrix.IsIdentity();
}

// Vertices of exactly equal position become one, in order of first
// appearance, so a mesh read from STL (one vertex per face corner) has the
// same vertices as the same mesh read from OBJ.
class VertexWelder {
public:
    explicit VertexWelder(MeshData& ioData) : m_Data(ioData) {}

    int Add(const ORBMathPoint& iPoint)
    {
        const Key key{Bits(iPoint.x), Bits(iPoint.y), Bits(iPoint.z)};
        const auto [it, inserted] = m_Index.try_emplace(key, static_cast<int>(m_Data.vertices.size()));
        if (inserted)
            m_Data.vertices.push_back(iPoint);
        return it->second;
    }

private:
    struct Key {
        std::uint64_t x, y, z;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& iKey) const
        {
            std::uint64_t h = iKey.x * 0x9E3779B97F4A7C15ull;
            h ^= iKey.y + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
            h ^= iKey.z + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
            return static_cast<std::size_t>(h);
        }
    };
    // +0.0 and -0.0 are the same position.
    static std::uint64_t Bits(double iValue) { return std::bit_cast<std::uint64_t>(iValue + 0.0); }

    MeshData& m_Data;
    std::unordered_map<Key, int, KeyHash> m_Index;
};

void CheckFinite(const std::filesystem::path& iFile, const ORBMathPoint& iPoint)
{
    if (!std::isfinite(iPoint.x) || !std::isfinite(iPoint.y) || !std::isfinite(iPoint.z))
        throw InputError(iFile, "a vertex has a non-finite coordinate " + FormatPoint(iPoint));
}

[[noreturn]] void ThrowMissingVertex(const std::filesystem::path& iFile, std::size_t iFace, std::int64_t iIndex,
                                     std::size_t iNbVertices)
{
    throw InputError(iFile, "a face names a missing vertex (face " + std::to_string(iFace) + " names vertex " +
                                std::to_string(iIndex) + ", the mesh has " + std::to_string(iNbVertices) + ")");
}

void AppendMesh(const std::filesystem::path& iFile, const aiMesh& iMesh, const aiMatrix4x4& iTransform,
                VertexWelder& ioWelder, MeshData& ioData)
{
    const bool identity = IsIdentity(iTransform);
    std::vector<int> welded(iMesh.mNumVertices);
    for (unsigned int v = 0; v < iMesh.mNumVertices; ++v) {
        const aiVector3D position = identity ? iMesh.mVertices[v] : iTransform * iMesh.mVertices[v];
        const ORBMathPoint point(position.x, position.y, position.z);
        CheckFinite(iFile, point);
        welded[v] = ioWelder.Add(point);
    }
    for (unsigned int f = 0; f < iMesh.mNumFaces; ++f) {
        const aiFace& face = iMesh.mFaces[f];
        for (unsigned int k = 0; k < face.mNumIndices; ++k)
            if (face.mIndices[k] >= iMesh.mNumVertices)
                ThrowMissingVertex(iFile, f, face.mIndices[k], iMesh.mNumVertices);
        // Points and lines carry no surface.
        if (face.mNumIndices != 3)
            continue;
        ioData.triangles.push_back(
            {welded[face.mIndices[0]], welded[face.mIndices[1]], welded[face.mIndices[2]]});
    }
}

void AppendNode(const std::filesystem::path& iFile, const aiScene& iScene, const aiNode& iNode,
                const aiMatrix4x4& iParentTransform, VertexWelder& ioWelder, MeshData& ioData)
{
    const aiMatrix4x4 transform = iParentTransform * iNode.mTransformation;
    for (unsigned int m = 0; m < iNode.mNumMeshes; ++m)
        AppendMesh(iFile, *iScene.mMeshes[iNode.mMeshes[m]], transform, ioWelder, ioData);
    for (unsigned int c = 0; c < iNode.mNumChildren; ++c)
        AppendNode(iFile, iScene, *iNode.mChildren[c], transform, ioWelder, ioData);
}

// The polygons of a hand-read file as triangles: every coordinate finite,
// every index naming a vertex, polygons fanned from their first corner;
// faces of fewer than three corners (points, lines) carry no surface.
MeshData TrianglesOf(const std::filesystem::path& iFile, const PolygonSoup& iSoup)
{
    const std::size_t nbVertices = iSoup.vertices.size();
    if (nbVertices > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw InputError(iFile, "more vertices than a mesh can hold (" + std::to_string(nbVertices) + ")");
    MeshData data;
    VertexWelder welder(data);
    std::vector<int> welded(nbVertices);
    for (std::size_t v = 0; v < nbVertices; ++v) {
        CheckFinite(iFile, iSoup.vertices[v]);
        welded[v] = welder.Add(iSoup.vertices[v]);
    }
    const std::int64_t* corners = iSoup.corners.data();
    for (std::size_t f = 0; f < iSoup.cornerCounts.size(); ++f) {
        const std::uint32_t nbCorners = iSoup.cornerCounts[f];
        for (std::uint32_t k = 0; k < nbCorners; ++k)
            if (corners[k] < 0 || static_cast<std::uint64_t>(corners[k]) >= nbVertices)
                ThrowMissingVertex(iFile, f, corners[k], nbVertices);
        for (std::uint32_t k = 1; k + 1 < nbCorners; ++k)
            data.triangles.push_back({welded[corners[0]], welded[corners[k]], welded[corners[k + 1]]});
        corners += nbCorners;
    }
    return data;
}

bool IsReadByHand(const std::string& iExtension)
{
    return iExtension == ".ply" || iExtension == ".off";
}

// The file's bytes live only while they are parsed.
PolygonSoup ReadPolygons(const std::filesystem::path& iFile, const std::string& iExtension)
{
    const std::string bytes = ReadFileBytes(iFile);
    if (bytes.empty())
        throw InputError(iFile, "cannot be read as a mesh (the file is empty)");
    return iExtension == ".ply" ? ParsePlyPolygons(iFile, bytes) : ParseOffPolygons(iFile, bytes);
}

// Assimp's PLY and OFF readers crash, hang or abort on malformed files
// (fuzz/regressions/mesh_file/). Those formats are read by hand; the two
// readers are also taken out of the importer, so that no file of another
// name reaches them through Assimp's detection by content.
void RemoveUnsafeReaders(Assimp::Importer& ioImporter)
{
    for (const char* extension : {"ply", "off"}) {
        while (Assimp::BaseImporter* reader = ioImporter.GetImporter(extension)) {
            if (ioImporter.UnregisterLoader(reader) != AI_SUCCESS)
                throw std::logic_error(std::string("cannot take Assimp's reader of .") + extension + " out");
            // Unregistering hands the reader back to its owner.
            delete reader;
        }
    }
}

// A folder opens as a file and fails on its first read, where Assimp's OBJ
// reader drops the stream (a leak on every "mtllib somefolder/"): side files
// that are folders are not found instead.
class NoFoldersIOSystem : public Assimp::DefaultIOSystem {
public:
    Assimp::IOStream* Open(const char* iFile, const char* iMode) override
    {
        std::error_code error;
        if (std::filesystem::is_directory(iFile, error))
            return nullptr;
        return Assimp::DefaultIOSystem::Open(iFile, iMode);
    }
};

MeshData ReadThroughAssimp(const std::filesystem::path& iFile)
{
    ImportErrorLog log;
    Assimp::Importer importer;
    RemoveUnsafeReaders(importer);
    importer.SetIOHandler(new NoFoldersIOSystem);  // the importer owns it
    // Only what changes no coordinate: triangulation of polygons.
    const aiScene* scene = importer.ReadFile(iFile.string(), aiProcess_Triangulate);
    if (scene == nullptr)
        ThrowImportFailure(iFile, importer.GetErrorString());
    if (!log.FirstError().empty())
        ThrowImportFailure(iFile, log.FirstError());

    MeshData data;
    VertexWelder welder(data);
    if (scene->mRootNode != nullptr)
        AppendNode(iFile, *scene, *scene->mRootNode, aiMatrix4x4(), welder, data);
    return data;
}

}  // namespace

void CheckReadableFile(const std::filesystem::path& iFile)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(iFile, error);
    if (!std::filesystem::exists(status))
        throw InputError(iFile, "no such file");
    if (std::filesystem::is_directory(status))
        throw InputError(iFile, "is a directory, not a file");
    std::ifstream probe(iFile, std::ios::binary);
    if (!probe)
        throw InputError(iFile, std::string("cannot be opened (") + std::strerror(errno) + ")");
}

std::string ReadFileBytes(const std::filesystem::path& iFile)
{
    std::ifstream in(iFile, std::ios::binary);
    std::string bytes;
    char chunk[1 << 16];
    while (in.read(chunk, sizeof(chunk)) || in.gcount() > 0)
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    if (in.bad() || !in.eof())
        throw InputError(iFile, std::string("cannot be read (") + std::strerror(errno) + ")");
    return bytes;
}

MeshData ReadMeshData(const std::filesystem::path& iFile)
{
    CheckReadableFile(iFile);
    const std::string extension = LowerExtension(iFile);
    return IsReadByHand(extension) ? TrianglesOf(iFile, ReadPolygons(iFile, extension)) : ReadThroughAssimp(iFile);
}

MeshHandle ReadMesh(const std::filesystem::path& iFile)
{
    MeshData data = ReadMeshData(iFile);
    if (data.triangles.empty())
        throw InputError(iFile, "no triangles");
    return MakeMesh(std::move(data));
}

MeshHandle MakeMesh(MeshData iData)
{
    return MeshHandle(PolyComparMeshGen::ToMesh(std::move(iData)));
}

}  // namespace polycompar
