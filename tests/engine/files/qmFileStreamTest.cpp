// The file reader and file streams served by the file system job.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>

#include "files/qmFileReader.h"
#include "files/qmFileStream.h"
#include "files/qmFileStreamRequest.h"
#include "support/AssertRecorder.h"
#include "support/DebugOutputCapture.h"
#include "support/FileSystemTestFixture.h"

namespace {

// `Read` takes a destination, a size and an offset, and succeeds only if the whole range lies
// inside the file.
TEST_F(FileSystemTest, FileReaderReadsWholeRangesOnly)
{
    WriteFile("ten.bin", Bytes("0123456789"));
    qmFileReader reader;
    ASSERT_NE(reader.Open("ten.bin"), nullptr);
    EXPECT_EQ(reader.GetSize(), 10u);

    char buffer[8] = {};
    // Four bytes from offset 6 of "0123456789" are "6789".
    EXPECT_TRUE(reader.Read(buffer, 4, 6));
    EXPECT_EQ(std::string(buffer, 4), "6789");
    {
        DebugOutputCapture out;
        EXPECT_FALSE(reader.Read(buffer, 4, 8));  // meets the end
        // One byte at offset 10 starts at the end and fails as well. The failures are printed to
        // the debug output.
        EXPECT_FALSE(reader.Read(buffer, 1, 10));
        EXPECT_NE(out.Text().find("qmFileReader::Read(ERROR) : File not succesful - Error code: 38"), std::string::npos);
    }

    FILETIME own;
    reader.GetLastWriteTime(&own);
    EXPECT_FALSE(reader.IsNewerThan(own));
    FILETIME earlier = own;
    // Lowering the high word gives an earlier time; the file's own time is not newer than itself.
    earlier.dwHighDateTime -= 1;
    EXPECT_TRUE(reader.IsNewerThan(earlier));

    // A second open is refused and the first file stays open.
    WriteFile("other.bin", Bytes("other"));
    {
        AssertRecorder rec;
        // The refused open leaves the first file open, with its size of 10 still readable.
        EXPECT_EQ(reader.Open("other.bin"), nullptr);
        EXPECT_TRUE(rec.Saw("qmFileReader::Open(ERROR) Another file is currently open"));
    }
    EXPECT_EQ(reader.GetSize(), 10u);
    EXPECT_TRUE(reader.Close());
    EXPECT_FALSE(reader.IsOpen());
    // Does nothing on an already closed reader.
    reader.CloseIfOpen();

    AssertRecorder rec;
    EXPECT_EQ(reader.Open("missing.bin"), nullptr);
    EXPECT_TRUE(rec.Saw("m_file != INVALID_HANDLE_VALUE"));
    EXPECT_FALSE(reader.IsOpen());
}

// Spins until the file system job posts an answer; there is no limit of its own.
qmFileStreamRequest* WaitForAnswer(qmFileStream* stream)
{
    for (;;) {
        if (qmFileStreamRequest* answer = stream->TryGetAnswer())
            return answer;
        std::this_thread::yield();
    }
}

TEST_F(FileSystemTest, StreamsAnswerReadsInOrderAndFailedReadsAsNotRead)
{
    WriteFile("tiles.bin", Bytes("abcdefghijklmnop"));
    // The same name gives the same stream with one more reference, which the `Release` below
    // drops.
    qmFileStream* stream = qmFileStream::Get("tiles.bin");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(qmFileStream::Get("tiles.bin"), stream);
    stream->Release();

    char own[4] = {};
    // Arguments are destination, size, offset and a user value. Four bytes from offset 2 are
    // "cdef".
    qmFileStreamRequest* first = stream->RequestRead(own, 4, 2, 11);
    // With no destination, the stream allocates the 5 bytes itself from the misc heap, as the
    // checks on the answer show.
    qmFileStreamRequest* second = stream->RequestRead(nullptr, 5, 10, 22);
    AssertRecorder rec;
    // Eight bytes from offset 12 would end at 20, past the 16-byte file, so the read fails.
    qmFileStreamRequest* past = stream->RequestRead(nullptr, 8, 12, 33);

    // Answers come back in the order the requests were made.
    qmFileStreamRequest* a = WaitForAnswer(stream);
    ASSERT_EQ(a, first);
    EXPECT_EQ(a->m_result, 1);
    EXPECT_EQ(std::string(own, 4), "cdef");
    EXPECT_EQ(a->m_userValue, 11u);
    EXPECT_TRUE(stream->IsOpened());
    // Each answer is finished before the next one is taken.
    qmFileStream::FinishRequest(a);

    qmFileStreamRequest* b = WaitForAnswer(stream);
    ASSERT_EQ(b, second);
    EXPECT_EQ(b->m_result, 1);
    ASSERT_NE(b->m_buffer, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(b->m_buffer), 5), "klmno");
    EXPECT_STREQ(qmHeap::GetHeader(b->m_buffer)->m_name, "File streaming buffer");
    EXPECT_EQ(qmHeap::GetOwner(b->m_buffer), s_miscHeap);
    EXPECT_GE(qmHeap::GetAllocSize(b->m_buffer), 5u);
    qmFileStream::FinishRequest(b);

    qmFileStreamRequest* c = WaitForAnswer(stream);
    ASSERT_EQ(c, past);
    EXPECT_EQ(c->m_result, 0);  // past the end: not read
    EXPECT_TRUE(rec.Saw("qmFileSystem::Run(ERROR) : Could not read from file"));
    EXPECT_EQ(stream->GetPendingCount(), 0u);
    qmFileStream::FinishRequest(c);

    // Only the reference from `Get` remains, so releasing it removes the stream.
    EXPECT_EQ(stream->GetRefCount(), 1);
    const u32 streams = qmFileStream::GetStreamCount();
    stream->Release();
    EXPECT_EQ(qmFileStream::GetStreamCount(), streams - 1);
}

// Opening a missing file fails inside the job, which still answers the read, with a result of 0.
TEST_F(FileSystemTest, StreamOfAMissingFileAnswersNotRead)
{
    AssertRecorder rec;
    qmFileStream* stream = qmFileStream::Get("nothere.bin");
    ASSERT_NE(stream, nullptr);
    char buffer[4];
    stream->RequestRead(buffer, 4, 0, 0);
    qmFileStreamRequest* answer = WaitForAnswer(stream);
    EXPECT_EQ(answer->m_result, 0);
    EXPECT_TRUE(rec.Saw("Could not open file \"nothere.bin\""));
    qmFileStream::FinishRequest(answer);
    stream->Release();
}

TEST_F(FileSystemTest, ReleasingAStreamWaitsForItsOpen)
{
    WriteFile("s.bin", Bytes("s"));
    // Stop the job so the open message stays queued.
    qmEventMessage quit(qmFileSystemJob::kMsg_Quit, -1000);
    // The job's thread ends after the quit, so the stream's open message stays queued.
    ASSERT_TRUE(qmFileSystemJob::Post(&quit));
    quit.Wait();
    m_thread.join();

    qmFileStream* stream = qmFileStream::Get("s.bin");
    ASSERT_NE(stream, nullptr);
    const u32 streams = qmFileStream::GetStreamCount();
    // The release runs on its own thread because it waits until the queued open has been handled.
    std::thread owner([stream] { stream->Release(); });
    // The stream stays while its open message is queued...
    EXPECT_EQ(qmFileStream::GetStreamCount(), streams);
    // ...and goes once the job has handled it.
    m_thread = std::thread([job = m_job] { job->Run(); });
    owner.join();
    Sync();
    EXPECT_EQ(qmFileStream::GetStreamCount(), streams - 1);
}

}  // namespace
