// Fixtures shared by the menu component tests: a minimal component owner
// (a menu entity stand-in, so components find their siblings), a log of the
// signals a test listens to, and the test base that installs the signal
// allocators and checks that every connection made is gone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory/qmMemory.h"
#include "signals/qmSignalAllocators.h"
#include "signals/qmSignalBase.h"
#include "support/CellsTestOwner.h"

// A menu entity stand-in: components still held when it goes are taken out
// again (not deleted).
class MenuTestOwner : public CellsTestOwner {
public:
    MenuTestOwner() = default;
    ~MenuTestOwner() override
    {
        std::vector<qmComponent*> held;
        m_cells.ForEach([&held](qmComponent* component) {
            held.push_back(component);
            return false;
        });
        for (qmComponent* component : held)
            RemoveComponent(component);
        m_cells.Clear();
    }
};

// An observer that writes one line per call of the methods tests connect:
// "<name> <what> <args>".
class MenuSignalLog : public qmSignalBase {
public:
    explicit MenuSignalLog(std::vector<std::string>* lines = nullptr) : m_lines(lines ? lines : &m_own) {}

    std::vector<std::string>& Lines() { return *m_lines; }
    // Returns the lines so far and starts a new list.
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(*m_lines);
        return taken;
    }
    void Add(const std::string& line) { m_lines->push_back(line); }

private:
    std::vector<std::string>* m_lines;
    std::vector<std::string> m_own;
};

class MenuComponentTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qmSignalAllocators::Install(s_miscHeap));
        m_connectionsBefore = qmSignalAllocators::GetConnectionsInUse();
        m_recordsBefore = qmSignalAllocators::GetObserverRecordsInUse();
    }
    void TearDown() override
    {
        EXPECT_EQ(qmSignalAllocators::GetConnectionsInUse(), m_connectionsBefore);
        EXPECT_EQ(qmSignalAllocators::GetObserverRecordsInUse(), m_recordsBefore);
    }

private:
    u32 m_connectionsBefore = 0;
    u32 m_recordsBefore = 0;
};
