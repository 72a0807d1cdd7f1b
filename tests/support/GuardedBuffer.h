// Bytes placed so that they end exactly where an inaccessible page begins:
// code that reads one byte past them faults at once, with or without a
// sanitizer.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

class GuardedBuffer {
public:
    explicit GuardedBuffer(const std::string& bytes)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        m_pages = (bytes.size() + page - 1) / page + 1;
        m_size = m_pages * page;
        void* block = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED) {
            m_block = nullptr;
            return;
        }
        m_block = static_cast<char*>(block);
        char* guard = m_block + m_size - page;
        mprotect(guard, page, PROT_NONE);
        m_data = guard - bytes.size();
        memcpy(m_data, bytes.data(), bytes.size());
    }
    ~GuardedBuffer()
    {
        if (m_block)
            munmap(m_block, m_size);
    }
    GuardedBuffer(const GuardedBuffer&) = delete;
    GuardedBuffer& operator=(const GuardedBuffer&) = delete;

    // Null when the pages could not be mapped.
    const char* Data() const { return m_data; }

private:
    char* m_block = nullptr;
    char* m_data = nullptr;
    size_t m_pages = 0;
    size_t m_size = 0;
};
