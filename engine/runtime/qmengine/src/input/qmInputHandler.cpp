/*
 * The table is held in an atomic, so installing it and reading it from the window procedure need
 * no lock.
 */
#include "input/qmInputHandler.h"

#include <atomic>

namespace {

std::atomic<const qmInputHandler*> s_installed{nullptr};

}  // namespace

void qmInputHandler::Install(const qmInputHandler* handler) { s_installed.store(handler); }

const qmInputHandler* qmInputHandler::GetInstalled() { return s_installed.load(); }
