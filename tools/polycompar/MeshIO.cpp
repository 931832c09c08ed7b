#include "MeshIO.h"

#include "FileNames.h"
#include "PlyVertexReader.h"
#include "ToolErrors.h"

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

// Some readers only log what is wrong and go on (Assimp's OFF reader clamps
// an out-of-range vertex index to the last vertex): keep the first error
// line so that such a file is refused instead of being silently altered.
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
    std::string lower = iText;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("index") != std::string::npos && lower.find("out of range") != std::string::npos;
}

[[noreturn]] void ThrowImportFailure(const std::filesystem::path& iFile, const std::string& iAssimpText)
{
    if (iAssimpText.find("No suitable reader found") != std::string::npos)
        throw InputError(iFile, "unknown mesh format");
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

void AppendMesh(const std::filesystem::path& iFile, const aiMesh& iMesh, const aiMatrix4x4& iTransform,
                VertexWelder& ioWelder, MeshData& ioData)
{
    const bool identity = IsIdentity(iTransform);
    std::vector<int> welded(iMesh.mNumVertices);
    for (unsigned int v = 0; v < iMesh.mNumVertices; ++v) {
        const aiVector3D position = identity ? iMesh.mVertices[v] : iTransform * iMesh.mVertices[v];
        const ORBMathPoint point(position.x, position.y, position.z);
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
            throw InputError(iFile, "a vertex has a non-finite coordinate " + FormatPoint(point));
        welded[v] = ioWelder.Add(point);
    }
    for (unsigned int f = 0; f < iMesh.mNumFaces; ++f) {
        const aiFace& face = iMesh.mFaces[f];
        for (unsigned int k = 0; k < face.mNumIndices; ++k)
            if (face.mIndices[k] >= iMesh.mNumVertices)
                throw InputError(iFile, "a face names a missing vertex (face " + std::to_string(f) + " names vertex " +
                                            std::to_string(face.mIndices[k]) + ", the mesh has " +
                                            std::to_string(iMesh.mNumVertices) + ")");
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

// Assimp's OFF reader sizes its arrays from the header's counts: a corrupt
// count must not allocate gigabytes before the data proves it. A vertex
// needs at least "0 0 0\n", a face "3 0 1 2\n".
void CheckOffCounts(const std::filesystem::path& iFile)
{
    std::ifstream in(iFile, std::ios::binary);
    std::string word;
    in >> word;
    if (word.size() < 3 || word.compare(word.size() - 3, 3, "OFF") != 0)
        return;
    std::uint64_t counts[2] = {0, 0};
    for (std::uint64_t& count : counts) {
        while (in >> std::ws && in.peek() == '#')
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
        if (!(in >> count))
            return;  // the mesh reader names a bad header
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(iFile, error);
    if (!error && (counts[0] > size / 6 || counts[1] > size / 8))
        throw InputError(iFile, "truncated data (the header announces " + std::to_string(counts[0]) + " vertices and " +
                                    std::to_string(counts[1]) + " faces, more than the file holds)");
}

void CheckAnnouncedCounts(const std::filesystem::path& iFile)
{
    const std::string extension = LowerExtension(iFile);
    if (extension == ".ply")
        CheckPlyCounts(iFile);
    else if (extension == ".off")
        CheckOffCounts(iFile);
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

MeshData ReadMeshData(const std::filesystem::path& iFile)
{
    CheckReadableFile(iFile);
    CheckAnnouncedCounts(iFile);
    ImportErrorLog log;
    Assimp::Importer importer;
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
