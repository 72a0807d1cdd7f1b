// Writes a seed for net_fuzz: a short conversation in its frame format
// (sender byte, big-endian u16 length, message): peer A constructs a crate,
// updates it on both streams, peer B tries to update and destroy it, and
// peer A destroys it.
//
//   net_seed OUT
#include <cstdio>
#include <fstream>
#include <vector>

#include "raknet/BitStream.h"
#include "raknet/RakNetTypes.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// Copies out only the bytes the stream has used, so the frame's length covers the message and
// nothing after it.
Bytes Message(const RakNet::BitStream& stream)
{
    return Bytes(stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
}

// Appends one net_fuzz frame: sender byte, then the length high byte first; a 300-byte message
// gives length bytes 1 and 44.
void Frame(Bytes& out, uint8_t sender, const Bytes& message)
{
    out.push_back(sender);
    out.push_back(static_cast<uint8_t>(message.size() >> 8));
    out.push_back(static_cast<uint8_t>(message.size()));
    out.insert(out.end(), message.begin(), message.end());
}

// The allocation block (three u32s, including the crate type 21 that net_fuzz registers, then 8
// name bytes) goes after its own byte count, so the decoder knows where it ends.
Bytes Construction(uint64_t id, const char* name)
{
    RakNet::BitStream allocation, stream;
    allocation.Write(static_cast<uint32_t>(1));
    allocation.Write(static_cast<uint32_t>(21));
    allocation.Write(static_cast<uint32_t>(8));
    char padded[8] = {};
    // At most 7 characters are copied, so the eighth byte stays zero and "crate" and "bcrate" both
    // fit.
    for (int i = 0; i < 7 && name[i]; ++i)
        padded[i] = name[i];
    allocation.Write(padded, 8);
    stream.Write(static_cast<uint8_t>(RakNet::ID_REPLICA_MANAGER_CONSTRUCTION));
    stream.Write(id);
    stream.Write(allocation.GetNumberOfBytesUsed());
    stream.Write(allocation);
    stream.Write(static_cast<uint32_t>(1));
    stream.Write(static_cast<uint8_t>(0));
    return Message(stream);
}

// The body goes after its u32 size; index picks which of the replica's streams it updates.
Bytes Serialization(uint64_t id, uint8_t index, const Bytes& body)
{
    RakNet::BitStream stream;
    stream.Write(static_cast<uint8_t>(RakNet::ID_REPLICA_MANAGER_SERIALIZE));
    stream.Write(id);
    stream.Write(index);
    stream.Write(static_cast<uint32_t>(body.size()));
    stream.Write(body.data(), static_cast<uint32_t>(body.size()));
    return Message(stream);
}

Bytes Destruction(uint64_t id)
{
    RakNet::BitStream stream;
    stream.Write(static_cast<uint8_t>(RakNet::ID_REPLICA_MANAGER_DESTRUCTION));
    stream.Write(id);
    stream.Write(static_cast<uint32_t>(0));
    return Message(stream);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: net_seed OUT\n");
        return 1;
    }
    Bytes out;
    Frame(out, 0, Construction(0x77, "crate"));
    Frame(out, 0, Serialization(0x77, 0, Bytes{'P', 5, 0, 0, 0}));
    Frame(out, 0, Serialization(0x77, 1, Bytes{'H', 9}));
    Frame(out, 1, Serialization(0x77, 0, Bytes{'P', 6, 0, 0, 0}));
    Frame(out, 1, Destruction(0x77));
    // Peer B's own crate, under a second id, gives the fuzzer a replica created by the other
    // connected peer.
    Frame(out, 1, Construction(0x78, "bcrate"));
    Frame(out, 0, Destruction(0x77));
    std::ofstream file(argv[1], std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Nonzero when the output file could not be opened or fully written.
    return file ? 0 : 1;
}
