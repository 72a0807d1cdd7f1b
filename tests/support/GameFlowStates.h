// A game flow whose state table holds the named states (world type 0 each),
// built in memory with the state table writer. The table is kept beside the
// game flow, which reads it in place. The target links bv_gsbtools (or a
// library that brings it).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "framework/qmGameFlow.h"
#include "gsb/GsbWriter.h"

class GameFlowStates {
public:
    // Builds and loads the table; a failure is a test failure (check
    // IsLoaded before use).
    explicit GameFlowStates(std::initializer_list<const char*> names)
    {
        std::vector<bvtools::GsbState> states;
        for (const char* name : names) {
            states.emplace_back();
            states.back().name = name;
        }
        std::string error;
        if (!bvtools::BuildGsb(states, &m_table, &error)) {
            ADD_FAILURE() << error;
            return;
        }
        m_loaded = m_gameFlow.InitFromMemory(m_table.data(), static_cast<u32>(m_table.size()), nullptr);
        EXPECT_TRUE(m_loaded);
    }
    GameFlowStates(const GameFlowStates&) = delete;
    GameFlowStates& operator=(const GameFlowStates&) = delete;

    bool IsLoaded() const { return m_loaded; }
    const qmGameFlow& Get() const { return m_gameFlow; }

private:
    std::vector<uint8_t> m_table;
    qmGameFlow m_gameFlow;
    bool m_loaded = false;
};
