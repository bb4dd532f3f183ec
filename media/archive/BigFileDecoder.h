// The LZSS decoder of compressed archive entries, with random access by decoding again.
//
// Stream: a signed 32-bit size word, then either a bit stream of tokens (size >= 0) or, for a
// negative size, that many plain bytes. Tokens are read from 32-bit little-endian words, most
// significant bit first: flag 1 and 8 bits is a literal; flag 0, a 10-bit window position P and
// 4 bits L copy L + 2 bytes from the 1024-byte window; P = 0 ends the stream.
#pragma once

#include <cstdint>
#include <memory>

class CBigFileDecoder {
public:
    // Returns a buffer holding the next `count` bytes of the stream; null on failure.
    using ReadCallback = const std::uint8_t* (*)(int count, void* user);
    // Puts the stream's input back at `offset` bytes from its start and returns the buffer.
    using SeekCallback = const std::uint8_t* (*)(int offset, void* user);

    static constexpr int kVersion = 10000;
    static constexpr int kWindowSize = 1024;
    static constexpr int kMinCapacity = 17;
    // A back-reference token: flag, 10-bit window position, 4-bit length; it copies up to 17 bytes.
    static constexpr int kTokenBits = 15;
    static constexpr int kLongestCopy = 17;

    static constexpr int kModeCompress = 0;
    static constexpr int kModeRead = 1;

    // Result codes.
    static constexpr int kErrorVersion = -1;
    static constexpr int kErrorMemory = -2;
    static constexpr int kErrorNoCallback = -3;
    static constexpr int kErrorNotReading = -4;
    // The stream's end came before the position asked of Seek.
    static constexpr int kErrorStreamEnded = -5;
    static constexpr int kErrorNotBegun = -6;
    static constexpr int kErrorCapacity = -7;
    static constexpr int kErrorInput = -8;

    CBigFileDecoder();
    ~CBigFileDecoder();
    CBigFileDecoder(const CBigFileDecoder&) = delete;
    CBigFileDecoder& operator=(const CBigFileDecoder&) = delete;

    int Init(int version);
    int SetCallbacks(ReadCallback read, SeekCallback seek, int capacity, void* user);
    // Mode 1: the decoded size or a negative code. Mode 0 (compressing) is only prepared: archives
    // are written by our tools, and reads and seeks in that mode are refused.
    std::int64_t Begin(int mode);
    // Bytes not delivered (0 on success; more when the stream ended first) or a negative code.
    std::int64_t Read(void* buffer, std::int64_t count);
    // The new decoded position or a negative code. Whence 0: to offset; 1: by offset; 2: to
    // size - offset; any other value moves nothing.
    std::int64_t Seek(std::int64_t offset, int whence);
    int End();
    void Free();
    // The decoded position, or kErrorNotBegun.
    std::int64_t GetPosition() const;
    std::int64_t GetSize() const { return m_size; }
    // The stream holds its bytes plainly (a negative size word).
    bool IsStored() const { return m_mode == kModeStored; }

    // The leading size word, and the most bytes a stream of `packedBytes` bytes (the size word
    // included) can decode to: every 15 bits a copy of 17 bytes, the last one completed by the
    // closing zero bits.
    static constexpr int kSizeWordBytes = 4;
    static constexpr std::int64_t MaxDecodedSize(std::int64_t packedBytes) {
        if (packedBytes <= kSizeWordBytes)
            return 0;
        const std::int64_t bits = (packedBytes - kSizeWordBytes) * 8;
        return (bits + kTokenBits - 1) / kTokenBits * kLongestCopy;
    }

private:
    static constexpr int kModeNone = -1;
    static constexpr int kModeStored = 2;

    // Delivers (or, without output, skips) up to m_wanted bytes; false on an input failure.
    template <bool kStore>
    bool Run(std::uint8_t* out);
    template <bool kStore>
    std::int64_t DecodeBits(std::uint8_t* out);
    template <bool kStore>
    std::int64_t CopyStored(std::uint8_t* out);
    bool FetchInput();

    // Unread bits of the stream, left-aligned, and how many there are.
    std::uint64_t m_bits = 0;
    int m_bitCount = 0;
    unsigned m_windowPos = 1;
    const std::uint8_t* m_input = nullptr;
    std::unique_ptr<std::uint8_t[]> m_window;
    std::int64_t m_wanted = 0;
    int m_pendingCount = -1;
    unsigned m_pendingSource = 0;
    std::int64_t m_inputLeft = 0;
    int m_mode = kModeNone;
    ReadCallback m_read = nullptr;
    SeekCallback m_seek = nullptr;
    void* m_user = nullptr;
    bool m_started = false;
    // The end token was met: nothing more comes until the stream begins again.
    bool m_ended = false;
    std::int64_t m_size = 0;
    int m_capacity = 0;
    std::int64_t m_position = 0;
};
