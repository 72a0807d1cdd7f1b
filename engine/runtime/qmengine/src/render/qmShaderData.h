// qmShaderData: one vertex or one pixel shader, shared by the programs that
// use it. Each kind has a registry of 64 buckets keyed by the name hash of
// the shader's asset name (entries are matched by the hash alone); an entry
// lives while programs (or a loader) hold references to it.
//
// A shader is created on the render thread from its file in a loaded package
// (the shader data of the device: GLSL and its constant table), or, for a
// hot reload, from a block in memory. Entries are released on the render
// thread or the release-list thread.
#pragma once

#include "base/qmTypes.h"
#include "containers/qmList.h"

class IDirect3DVertexShader9;
class IDirect3DPixelShader9;

class qmShaderData {
public:
    enum Kind { kKind_Vertex = 0, kKind_Pixel = 1, kKind_Count = 2 };
    static constexpr u32 kBuckets = 64;

    virtual ~qmShaderData();
    qmShaderData(const qmShaderData&) = delete;
    qmShaderData& operator=(const qmShaderData&) = delete;

    // Lookup-or-create by asset name: the entry of the name's hash with one
    // more reference, or a new entry made from the file of that name with one
    // reference. A file that is not loaded is reported ("IsLoaded()") and
    // the entry stays without a device shader. Null for a null name or an
    // unknown kind (reported).
    static qmShaderData* GetByName(Kind kind, const char* name);
    // Lookup by hash with one more reference; an entry can only be created
    // with a name, so a missing one is reported ("0") and gives null.
    static qmShaderData* GetByHash(Kind kind, u32 nameHash);
    // The entry of the hash without adding a reference, or null.
    static qmShaderData* Find(Kind kind, u32 nameHash);
    // Drops one reference; at zero the entry leaves its registry and is
    // destroyed with its device shader. Null is ignored.
    static void Release(qmShaderData* data);
    // Entries of a registry (for reports and tests).
    static u32 GetCount(Kind kind);

    // Replaces the device shader with one made from size bytes of shader
    // data (hot reload; name is for the report). When the new shader cannot
    // be made, the report is given and the previous one stays in use.
    bool Recreate(const void* bytes, u32 size, const char* name);

    Kind GetKind() const { return m_kind; }
    u32 GetNameHash() const { return m_nameHash; }
    s32 GetRefCount() const { return m_refCount; }
    bool HasDeviceShader() const { return m_deviceShader != nullptr; }
    IDirect3DVertexShader9* GetVertexShader() const;
    IDirect3DPixelShader9* GetPixelShader() const;

protected:
    qmShaderData(Kind kind, u32 nameHash);
    void ReleaseDeviceShader();

private:
    // Copies the file's bytes into a block named after the kind, makes the
    // device shader and frees the block.
    void CreateFromFile(const char* name);
    // A new device shader from the bytes (null after the report).
    void* CreateDeviceShader(const void* bytes, u32 size, const char* name) const;

    Kind m_kind;
    s32 m_refCount;
    u32 m_nameHash;
    qmListNode<qmShaderData> m_node;
    u8* m_bytecode;
    void* m_deviceShader;  // IDirect3DVertexShader9 or IDirect3DPixelShader9 by kind
};

// The two kinds; they release their device shader before the entry goes.
class qmVertexShaderData : public qmShaderData {
public:
    explicit qmVertexShaderData(u32 nameHash) : qmShaderData(kKind_Vertex, nameHash) {}
    ~qmVertexShaderData() override;
};

class qmPixelShaderData : public qmShaderData {
public:
    explicit qmPixelShaderData(u32 nameHash) : qmShaderData(kKind_Pixel, nameHash) {}
    ~qmPixelShaderData() override;
};
