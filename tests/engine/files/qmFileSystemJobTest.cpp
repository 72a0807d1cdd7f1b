// Packages, the file table, file references and the file system job's messages.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>

#include "files/private/qmFileMessage.h"
#include "files/private/qmPackageMessage.h"
#include "files/qmFileHandle.h"
#include "files/qmFileManager.h"
#include "files/qmFileRef.h"
#include "files/qmFileSystem.h"
#include "files/qmManagedFile.h"
#include "memory/qmEngineHeaps.h"
#include "pak/PakReader.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"

namespace {

using State = qmFileSystemJob::PackageState;

std::string Text(const qmFileRef& ref) { return std::string(reinterpret_cast<const char*>(ref.GetData()), ref.GetSize()); }

TEST_F(FileSystemTest, LoadsAPackageAndRegistersItsFilesByAssetName)
{
    // Entries are listed in the order GetFileList returns them below. The middle entry carries a
    // prefix other than the package's, which shows that a file's name comes from the directory
    // alone.
    WritePak("autoload.pak", {{"autoload:b.txt", "bee"}, {"_engine:enginetext.ltb", "table"}, {"autoload:empty", ""}});
    // Load returns the state the job settles on for the path. Every query below depends on the
    // package already being Loaded when it runs.
    EXPECT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    EXPECT_TRUE(qmFileSystemJob::IsPackageLoaded("autoload.pak"));
    EXPECT_FALSE(qmFileSystemJob::IsPackageLoaded("global.pak"));

    // Files are registered by the names in the directory, whatever the package.
    EXPECT_TRUE(qmFileSystemJob::FileExists("_engine:enginetext.ltb"));
    EXPECT_FALSE(qmFileSystemJob::FileExists("autoload:enginetext.ltb"));
    // Both a registered empty file and a missing name give a size of 0. Only the missing name also
    // records an assert, as PackageQueriesReportMisuse shows.
    EXPECT_EQ(qmFileSystemJob::GetFileSize("autoload:b.txt"), 3u);
    EXPECT_EQ(qmFileSystemJob::GetFileSize("autoload:empty"), 0u);

    // FindFile adds a reference to the record it returns, so it is paired with ReleaseReference a
    // few lines down. The package's own hold then leaves the count at 1.
    qmManagedFile* file = qmFileSystemJob::FindFile("autoload:b.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetRefCount(), 2);  // the package's and the lookup's
    EXPECT_EQ(memcmp(file->GetData(), "bee", 3), 0);
    EXPECT_TRUE(file->IsPresent());
    // The record address is checked for 8-byte alignment: its value modulo 8 must be 0.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(file) % 8, 0u);
    qmFileSystemJob::ReleaseReference(file);
    EXPECT_EQ(file->GetRefCount(), 1);
    EXPECT_TRUE(qmFileSystemJob::FileExists("autoload:b.txt"));
    EXPECT_EQ(file->GetRefCount(), 1);  // FileExists leaves the count alone

    // GetFileCount and GetFileList take the package path rather than an asset name. Both count
    // every directory entry, including the empty file.
    EXPECT_EQ(qmFileSystem::GetFileCount("autoload.pak"), 3u);
    const char* list[3] = {};
    // The array capacity equals the file count exactly. The next test shows that a smaller
    // capacity is refused.
    EXPECT_EQ(qmFileSystem::GetFileList("autoload.pak", list, 3), 3u);
    EXPECT_STREQ(list[0], "autoload:b.txt");
    EXPECT_STREQ(list[1], "_engine:enginetext.ltb");
    EXPECT_STREQ(list[2], "autoload:empty");

    // A second request of a loaded package is dropped.
    AssertRecorder rec;
    // Sync waits for the job to handle the duplicate request before the recorder is read, so a
    // late report would still be counted.
    EXPECT_EQ(Load("autoload.pak"), qmFileSystemJob::ePackageState_Loaded);
    Sync();
    EXPECT_EQ(rec.Count(), 0u);
    // The size is unchanged, so the duplicate neither reloaded the package nor registered its
    // files a second time.
    EXPECT_EQ(qmFileSystemJob::GetFileSize("autoload:b.txt"), 3u);
}

// Each misuse returns a zero or false result and also records an assert. The checks look at both.
TEST_F(FileSystemTest, PackageQueriesReportMisuse)
{
    WritePak("p.pak", {{"p:a", "1"}, {"p:b", "2"}});
    ASSERT_EQ(Load("p.pak"), qmFileSystemJob::ePackageState_Loaded);
    AssertRecorder rec;
    // The sentinel shows that a too-small array is refused before any slot is written.
    const char* list[1] = {"untouched"};
    EXPECT_EQ(qmFileSystem::GetFileList("p.pak", list, 1), 0u);
    EXPECT_TRUE(rec.Saw("File list array must be large enough"));
    EXPECT_STREQ(list[0], "untouched");
    EXPECT_EQ(qmFileSystem::GetFileCount("nothere.pak"), 0u);
    EXPECT_TRUE(rec.Saw("qmFileSystem::GetFileCount(ERROR) Package header must be loaded"));
    EXPECT_EQ(qmFileSystem::GetFileList("nothere.pak", list, 1), 0u);
    EXPECT_TRUE(rec.Saw("qmFileSystem::GetFileList(ERROR) Package header must be loaded"));
    EXPECT_EQ(qmFileSystemJob::GetFileSize("p:zzz"), 0u);
    EXPECT_TRUE(rec.Saw("File could not be found in currently loaded paks p:zzz"));
    // A package that is not loaded is not reported as unreferenced. A false here therefore does
    // not mean some handle holds the package.
    EXPECT_FALSE(qmFileSystemJob::IsPackageUnreferenced("nothere.pak"));
}

TEST_F(FileSystemTest, ReferencesShareOneHandleAndHoldThePackage)
{
    WritePak("lvl.pak", {{"lvl:map", "MAPDATA"}, {"lvl:other", "x"}});
    ASSERT_EQ(Load("lvl.pak"), qmFileSystemJob::ePackageState_Loaded);
    // Right after loading, no handle holds a file, so the package counts as unreferenced even
    // though it holds its own files.
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("lvl.pak"));
    // This baseline lets the test show that two GetFile calls on one name add exactly one handle.
    const u32 handlesBefore = qmFileManager::GetHandleCount();

    qmFileRef a, b;
    // The second call finds the existing handle and shares it, so both references end up with the
    // same m_ptr and a handle count of 2.
    qmFileManager::GetFile(&a, "lvl:map");
    qmFileManager::GetFile(&b, "lvl:map");
    ASSERT_TRUE(a.IsLoaded());
    EXPECT_EQ(a.m_ptr, b.m_ptr);
    EXPECT_EQ(a.m_ptr->m_refCount, 2);
    EXPECT_EQ(qmFileManager::Find("lvl:map"), a.m_ptr);
    EXPECT_STREQ(a.m_ptr->GetName(), "lvl:map");
    EXPECT_EQ(Text(a), "MAPDATA");
    EXPECT_EQ(qmFileManager::GetHandleCount(), handlesBefore + 1);
    EXPECT_FALSE(qmFileSystemJob::IsPackageUnreferenced("lvl.pak"));

    // The fixed-up mark is shared by every reference.
    EXPECT_FALSE(b.IsFixedUp());
    // The mark lives on the shared handle rather than in the reference, so setting it through a is
    // seen through b.
    a.SetFixedUp();
    EXPECT_TRUE(b.IsFixedUp());

    // Unloading while a handle holds a file is refused, naming the file.
    {
        AssertRecorder rec;
        // A true result only means the request was posted. The refusal comes from the job, so Sync
        // must run before the recorder is checked. lvl:other is loaded but held by no handle, so
        // it is not named.
        ASSERT_TRUE(qmFileSystemJob::RequestUnloadPak("lvl.pak"));
        Sync();
        EXPECT_TRUE(rec.Saw("Actively referenced file cannot be released, lvl:map"));
        EXPECT_FALSE(rec.Saw("lvl:other"));
    }
    EXPECT_TRUE(qmFileSystemJob::IsPackageLoaded("lvl.pak"));
    EXPECT_EQ(Text(b), "MAPDATA");

    // Releasing one of two references nulls that reference but keeps the handle, so the package
    // stays referenced.
    a.Release();
    EXPECT_TRUE(a.IsNull());
    EXPECT_FALSE(qmFileSystemJob::IsPackageUnreferenced("lvl.pak"));
    // The last release frees the handle at once: Find returns null and the handle count is back at
    // its baseline. The package only learns of this through a message, so it stays referenced
    // until the Sync.
    b.Release();
    EXPECT_EQ(qmFileManager::Find("lvl:map"), nullptr);
    EXPECT_EQ(qmFileManager::GetHandleCount(), handlesBefore);
    Sync();  // the handle's release message
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("lvl.pak"));

    // With no handle left, the unload goes through and every file of the package is unregistered.
    ASSERT_TRUE(qmFileSystemJob::RequestUnloadPak("lvl.pak"));
    Sync();
    EXPECT_FALSE(qmFileSystemJob::IsPackageLoaded("lvl.pak"));
    EXPECT_FALSE(qmFileSystemJob::FileExists("lvl:map"));

    // Unloading what is not loaded changes nothing; loading again works.
    AssertRecorder rec;
    // A second unload of a package that is no longer loaded is still posted. It is handled without
    // any report, and the same path then loads again.
    ASSERT_TRUE(qmFileSystemJob::RequestUnloadPak("lvl.pak"));
    EXPECT_EQ(Load("lvl.pak"), qmFileSystemJob::ePackageState_Loaded);
    EXPECT_EQ(rec.Count(), 0u);
}

TEST_F(FileSystemTest, GetFileRefusesMissingAndOverlongNames)
{
    WritePak("p.pak", {{"p:a", "1"}});
    ASSERT_EQ(Load("p.pak"), qmFileSystemJob::ePackageState_Loaded);
    const u32 handles = qmFileManager::GetHandleCount();
    AssertRecorder rec;
    qmFileRef ref;
    qmFileManager::GetFile(&ref, "p:missing");
    EXPECT_TRUE(ref.IsNull());
    EXPECT_TRUE(rec.Saw("File could not be found in currently loaded paks p:missing"));

    // The name is 2 + 126 = 128 characters and fails the kSmallStringSize check. As with the
    // missing name, no handle is created, which the handle count confirms.
    const std::string longName = "p:" + std::string(126, 'n');  // 128 characters
    qmFileManager::GetFile(&ref, longName.c_str());
    EXPECT_TRUE(ref.IsNull());
    EXPECT_TRUE(rec.Saw("fileNameSize <= qmEngineHeaps::kSmallStringSize"));
    EXPECT_EQ(qmFileManager::GetHandleCount(), handles);

    // A reference that holds nothing reports its use.
    rec.Clear();
    // Each accessor on the null reference returns an empty result and records an assert of its
    // own.
    EXPECT_EQ(ref.GetData(), nullptr);
    EXPECT_EQ(ref.GetSize(), 0u);
    EXPECT_TRUE(rec.Saw("IsLoaded()"));
    EXPECT_FALSE(ref.IsFixedUp());
    EXPECT_TRUE(rec.Saw("qmFileHandle::IsFixedUp(ERROR) File handle must be loaded before calling"));
}

// Mutations of a good two-file package; each must be refused before anything
// is built from it, and waiters must see the failure.
TEST_F(FileSystemTest, CorruptPackagesAreRefusedAndReportedAsFailed)
{
    // WritePak returns the bytes it wrote. Parsing them back gives the real entry and data
    // offsets, so the mutations patch exact fields and not guessed positions.
    const std::vector<uint8_t> good = WritePak("good.pak", {{"g:first", "0123456789"}, {"g:second", "abc"}});
    bvtools::PakDirectory dir;
    std::string error;
    ASSERT_TRUE(bvtools::ReadPakDirectory(good, &dir, &error));
    // The cases patch fields relative to each entry start: +16 for the slot offset, +20 for the
    // size, and +24 onward for the name. Bytes 0 and 4 of the file hold the data offset and the
    // file count.
    const uint32_t e0 = dir.entries[0].entryOffset;
    const uint32_t e1 = dir.entries[1].entryOffset;

    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> mutate;
    };
    // put copies a 32-bit value in host byte order to a byte position, so the patched fields are
    // read back in the same order.
    auto put = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
    const Case cases[] = {
        {"empty file", [](auto& b) { b.clear(); }},
        {"shorter than the header", [](auto& b) { b.resize(5); }},
        {"data offset past the end", [&](auto& b) { put(b, 0, static_cast<uint32_t>(b.size() + 1)); }},
        {"data offset inside the header", [&](auto& b) { put(b, 0, 4); }},
        {"file count too large", [&](auto& b) { put(b, 4, 0x10000000); }},
        {"file count past the directory", [&](auto& b) { put(b, 4, 3); }},
        {"slot offset past the end", [&](auto& b) { put(b, e1 + 16, 0x7FFFFFF0); }},
        // In 32 bits the data offset plus this slot would wrap to the header.
        {"slot offset wrapping past 4 GiB", [&](auto& b) { put(b, e0 + 16, 0u - dir.dataOffset); }},
        {"slot and size wrapping past 4 GiB", [&](auto& b) {
             // 0xFFFFFF00 + 0x100 = 0x100000000, which is 0 in 32 bits. An end check done in
             // 32-bit arithmetic would therefore see the slot end at 0.
             put(b, e1 + 16, 0xFFFFFF00u);
             put(b, e1 + 20, 0x100u);
         }},
        {"file size past the end", [&](auto& b) { put(b, e0 + 20, 0xFFFFFFFF); }},
        {"file size one byte too many", [&](auto& b) { put(b, e1 + 20, static_cast<uint32_t>(b.size() - dir.dataOffset - dir.entries[1].slotOffset - 64 + 1)); }},
        {"slots overlap", [&](auto& b) { put(b, e1 + 16, dir.entries[0].slotOffset + 8); }},
        {"slots overlap out of order", [&](auto& b) {
             // The first entry is moved onto the second's slot and the second is moved 8 bytes
             // further on. The slots then overlap with the directory out of slot order.
             put(b, e0 + 16, dir.entries[1].slotOffset);
             put(b, e1 + 16, dir.entries[1].slotOffset + 8);
         }},
        {"slot not aligned", [&](auto& b) { put(b, e1 + 16, dir.entries[1].slotOffset + 4); }},
        {"name without terminator", [&](auto& b) {
             // Every byte from the second entry's name up to the data offset becomes 'x', leaving
             // the last name without a zero byte before the data.
             for (uint32_t i = e1 + 24; i < dir.dataOffset; ++i)
                 b[i] = 'x';
         }},
        {"truncated data", [&](auto& b) { b.resize(b.size() - 20); }},
    };
    int index = 0;
    for (const Case& c : cases) {
        // Each case starts from a fresh copy of the good bytes and is written to its own
        // bad<N>.pak. A failure state left by one case therefore cannot pass for another's.
        std::vector<uint8_t> bad = good;
        c.mutate(bad);
        const std::string path = "bad" + std::to_string(index++) + ".pak";
        WriteFile(path, bad);
        AssertRecorder rec;
        EXPECT_EQ(Load(path.c_str()), qmFileSystemJob::ePackageState_Failed) << c.what;
        EXPECT_TRUE(rec.Saw("qmFileSystem::LoadPackage(ERROR) Package " + path + " is corrupt")) << c.what;
        EXPECT_TRUE(qmFileSystemJob::IsPackageFailed(path.c_str())) << c.what;
        EXPECT_FALSE(qmFileSystemJob::IsPackageLoaded(path.c_str())) << c.what;
        // g:first is in the good package. Its absence shows nothing from the refused package was
        // registered.
        EXPECT_FALSE(qmFileSystemJob::FileExists("g:first")) << c.what;
        // bvpak's reader refuses the same packages.
        bvtools::PakDirectory refused;
        // The tool reader must refuse every mutation the engine refuses, so both readers enforce
        // the same rules.
        EXPECT_FALSE(bvtools::ReadPakDirectory(bad, &refused, &error)) << c.what;
    }

    // A missing package fails the same way, reported by the reader.
    AssertRecorder rec;
    EXPECT_EQ(Load("missing.pak"), qmFileSystemJob::ePackageState_Failed);
    EXPECT_TRUE(rec.Saw("qmFileReader::Open(ERROR) Could not open file \"missing.pak\""));

    // Requesting it again clears the failure until the job has answered.
    WriteFile("missing.pak", good);
    // The path that just failed loads once the file exists, and its failed state is gone after the
    // load.
    EXPECT_EQ(Load("missing.pak"), qmFileSystemJob::ePackageState_Loaded);
    EXPECT_FALSE(qmFileSystemJob::IsPackageFailed("missing.pak"));
    EXPECT_TRUE(qmFileSystemJob::FileExists("g:second"));
}

TEST_F(FileSystemTest, NamesSharingAHashAreReportedAndTheFirstWins)
{
    // "c:f81985" and "c:f106198" have the same name hash.
    WritePak("c.pak", {{"c:f81985", "first"}, {"c:f106198", "second"}});
    DebugOutputCapture out;
    ASSERT_EQ(Load("c.pak"), qmFileSystemJob::ePackageState_Loaded);
    EXPECT_NE(out.Text().find("c:f81985 and c:f106198"), std::string::npos) << out.Text();
    qmFileRef ref;
    qmFileManager::GetFile(&ref, "c:f106198");
    // Asking for c:f106198 gives "first": the record registered first for the shared hash answers
    // both names.
    EXPECT_EQ(Text(ref), "first");
    ref.Release();

    // Across packages too; the same name in two packages is no collision.
    out.Clear();
    // The names appear in the opposite order here, and the collision is reported again between
    // this package's files and those already loaded.
    WritePak("d.pak", {{"c:f106198", "third"}, {"c:f81985", "fourth"}});
    ASSERT_EQ(Load("d.pak"), qmFileSystemJob::ePackageState_Loaded);
    EXPECT_NE(out.Text().find("c:f81985 and c:f106198"), std::string::npos) << out.Text();
    EXPECT_EQ(qmFileSystemJob::GetFileSize("c:f106198"), 5u);
}

TEST_F(FileSystemTest, PackagePathsOverThirtyOneCharactersAreRefused)
{
    const char* forty = "a_package_path_of_forty_characters_.pak";
    ASSERT_EQ(strlen(forty), 39u + 0u);
    // path40 is forty characters long. RequestLoadPak refuses it without posting anything and
    // marks the path as failed. RequestUnloadPak refuses it as well.
    const std::string path40 = std::string(forty) + "x";
    AssertRecorder rec;
    EXPECT_FALSE(qmFileSystemJob::RequestLoadPak(path40.c_str()));
    EXPECT_TRUE(rec.Saw("longer than 31 characters"));
    EXPECT_TRUE(qmFileSystemJob::IsPackageFailed(path40.c_str()));
    EXPECT_FALSE(qmFileSystemJob::RequestUnloadPak(path40.c_str()));

    // The message itself holds at most 31 characters.
    qmPackageMessage message(qmFileSystemJob::kMsg_LoadPackage, path40.c_str(), 0, 0);
    EXPECT_EQ(strlen(message.GetPath()), 31u);
    EXPECT_EQ(std::string(message.GetPath()), path40.substr(0, 31));
    EXPECT_EQ(message.GetPriority(), 50);
}

TEST_F(FileSystemTest, OtherLoadMethodsAndUnknownMessagesAreReported)
{
    WritePak("p.pak", {{"p:a", "1"}});
    AssertRecorder rec;
    // The third argument 1 selects a load method the job does not handle. The package ends in the
    // Failed state with a report.
    ASSERT_TRUE(qmFileSystemJob::Post(QM_NEW(g_engineHeap) qmPackageMessage(qmFileSystemJob::kMsg_LoadPackage, "p.pak", 1, 0)));
    EXPECT_EQ(WaitForPackage("p.pak"), qmFileSystemJob::ePackageState_Failed);
    EXPECT_TRUE(rec.Saw("Need to implement other load methods."));

    // The message lives on the stack, so Sync must run before it goes out of scope. The job has to
    // be done with it by then.
    qmMessage stranger(77, 50);
    ASSERT_TRUE(qmFileSystemJob::Post(&stranger));
    Sync();
    EXPECT_TRUE(rec.Saw("Unknown message type 77"));
    // The job goes on.
    EXPECT_EQ(Load("p.pak"), qmFileSystemJob::ePackageState_Loaded);
}

TEST_F(FileSystemTest, SeekedReadsAnswerWithinTheFileOnly)
{
    WritePak("p.pak", {{"p:data", "0123456789"}});
    ASSERT_EQ(Load("p.pak"), qmFileSystemJob::ePackageState_Loaded);
    // The job sends the read message itself back on this queue, retyped as kMsg_SeekedReadDone, so
    // the answer is the same pointer that was posted.
    qmMessageQueue replies;
    // Each case shows whether offset plus length stays within the 10-byte file. For example, 7 + 4
    // = 11 is refused, 0xFFFFFFFF + 2 wraps to 1 in 32 bits and is still refused, and 10 + 0 at
    // the end completes with nothing to copy.
    const struct {
        u32 offset, length;
        u8 completed;
        const char* bytes;
    } cases[] = {
        {0, 4, 1, "0123"},
        {6, 4, 1, "6789"},
        {7, 4, 0, "...."},   // runs past the end
        {10, 1, 0, "."},
        {0xFFFFFFFF, 2, 0, ".."},
        {10, 0, 1, ""},
    };
    for (const auto& c : cases) {
        char buffer[8];
        // The buffer is pre-filled with '.', so bytes a refused read leaves untouched show up as
        // dots.
        memset(buffer, '.', sizeof(buffer));
        qmFileMessage* read = QM_NEW(g_engineHeap) qmFileMessage(qmFileSystemJob::kMsg_SeekedRead, "p:data", &replies, 7);
        read->m_destination = buffer;
        read->m_offset = c.offset;
        read->m_length = c.length;
        AssertRecorder rec;
        DebugOutputCapture out;
        ASSERT_TRUE(qmFileSystemJob::Post(read));
        qmFileMessage* answer = static_cast<qmFileMessage*>(replies.Get());
        ASSERT_EQ(answer, read);
        EXPECT_EQ(answer->GetType(), qmFileSystemJob::kMsg_SeekedReadDone);
        EXPECT_EQ(answer->m_completed, c.completed) << c.offset;
        EXPECT_EQ(std::string(buffer, strlen(c.bytes)), c.bytes) << c.offset;
        // A refused read records exactly one assert. A completed read records none and prints the
        // read trace instead.
        EXPECT_EQ(rec.Count(), c.completed ? 0u : 1u) << c.offset;
        if (c.completed) {
            EXPECT_NE(out.Text().find("Performing a seeked file read"), std::string::npos);
        }
        // The answered message belongs to the test once taken from the queue, so the test deletes
        // it.
        delete answer;
    }
    // Once the reads are done the package is unreferenced, so the reads left no lasting hold on
    // its files.
    EXPECT_TRUE(qmFileSystemJob::IsPackageUnreferenced("p.pak"));
}

TEST_F(FileSystemTest, NotificationsUpdateHandlesAndUnknownOnesAreReported)
{
    WritePak("p.pak", {{"p:a", "1"}});
    ASSERT_EQ(Load("p.pak"), qmFileSystemJob::ePackageState_Loaded);
    qmFileRef ref;
    qmFileManager::GetFile(&ref, "p:a");
    ASSERT_TRUE(ref.IsLoaded());
    // The record is saved so it can be put back after the notification clears it. The later
    // Release then sees the handle as it was.
    qmManagedFile* record = ref.m_ptr->m_managedFile;

    // An answered read posted to the manager's queue carries a managed file.
    qmFileMessage* read = QM_NEW(g_engineHeap)
        qmFileMessage(qmFileSystemJob::kMsg_SeekedRead, "p:a", &qmFileManager::GetNotificationQueue(), 0);
    DebugOutputCapture out;
    ASSERT_TRUE(qmFileSystemJob::Post(read));
    // One notification a tick, taken without waiting: tick until it has come.
    while (ref.m_ptr->m_managedFile == record) {
        qmFileSystem::TickNotifications();
        std::this_thread::yield();
    }
    EXPECT_EQ(ref.m_ptr->m_managedFile, nullptr);
    EXPECT_FALSE(ref.IsLoaded());
    ref.m_ptr->m_managedFile = record;

    AssertRecorder rec;
    // The unknown message sits on the stack. It is handled by the single tick that follows, within
    // its scope.
    qmMessage stranger(99, 1);
    qmFileManager::GetNotificationQueue().Post(&stranger);
    qmFileSystem::TickNotifications();
    EXPECT_TRUE(rec.Saw("Unknown notification type 99"));
    // A tick with an empty queue returns without waiting and without a report.
    qmFileSystem::TickNotifications();  // nothing queued
    ref.Release();
}

TEST_F(FileSystemTest, LoadsLooseFilesIntoTheGivenHeap)
{
    WriteFile("loose.bin", Bytes("loose bytes"));
    struct Result {
        qmEvent done{false};
        std::string bytes;
        void* data = nullptr;
        u32 size = 0;
    };
    // The callback copies the bytes before freeing them, and frees m_data on failure as well, when
    // it is null. done is set last, so the waiting test reads Result only after every field is
    // written.
    auto callback = [](qmLooseFileMessage* m) {
        Result* r = static_cast<Result*>(m->m_user);
        r->data = m->m_data;
        r->size = m->m_size;
        if (m->m_data)
            r->bytes.assign(static_cast<const char*>(m->m_data), m->m_size);
        qmHeap::Free(m->m_data);
        r->done.Set();
    };
    Result found;
    // A true result means only that the request was posted. The data arrives through the callback,
    // hence the Wait.
    ASSERT_TRUE(qmFileSystemJob::RequestLoadLooseFile("loose.bin", g_engineHeap, callback, &found));
    found.done.Wait();
    EXPECT_EQ(found.bytes, "loose bytes");
    // "loose bytes" has 11 characters.
    EXPECT_EQ(found.size, 11u);

    AssertRecorder rec;
    Result missing;
    // A missing file still calls back, with null data and size 0, so this Wait returns instead of
    // hanging.
    ASSERT_TRUE(qmFileSystemJob::RequestLoadLooseFile("nothere.bin", g_engineHeap, callback, &missing));
    missing.done.Wait();
    EXPECT_EQ(missing.data, nullptr);
    EXPECT_EQ(missing.size, 0u);
    EXPECT_TRUE(rec.Saw("Could not open file \"nothere.bin\""));
}

TEST_F(FileSystemTest, NothingIsHandledAfterTheQuitMessage)
{
    WritePak("late.pak", {{"late:a", "1"}});
    // The quit message is waited on directly. The fixture's job thread then exits and is joined,
    // so no thread is left to handle later messages.
    qmEventMessage quit(qmFileSystemJob::kMsg_Quit, -1000);
    ASSERT_TRUE(qmFileSystemJob::Post(&quit));
    quit.Wait();
    m_thread.join();
    // Posting still succeeds, but with no thread left to handle it, the package stays NotLoaded.
    ASSERT_TRUE(qmFileSystemJob::RequestLoadPak("late.pak"));
    EXPECT_EQ(qmFileSystemJob::GetPackageState("late.pak", true), qmFileSystemJob::ePackageState_NotLoaded);
}

}  // namespace
