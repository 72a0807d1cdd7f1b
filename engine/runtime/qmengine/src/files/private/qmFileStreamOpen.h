// qmFileStreamOpen: asks the file system job to open a stream's file (type
// 54, priority 50). It holds one reference to the stream.
#pragma once

#include "jobs/qmMessage.h"

class qmFileStream;

class qmFileStreamOpen : public qmMessage {
public:
    static constexpr u32 kType = 54;

    explicit qmFileStreamOpen(qmFileStream* stream) : qmMessage(kType, 50), m_stream(stream) {}

    qmFileStream* m_stream;
};
