// The LZSS codec of compressed archive entries: the decoder, with random access by decoding again,
// and the compressor that writes the same streams.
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
    // Takes `count` bytes written by a writing mode, at the output's current place; false on
    // failure. After the seek callback, the next bytes go at the offset it was given.
    using WriteCallback = bool (*)(const std::uint8_t* bytes, int count, void* user);

    static constexpr int kVersion = 10000;
    static constexpr int kWindowSize = 1024;
    static constexpr int kMinCapacity = 17;
    // A back-reference token: flag, 10-bit window position, 4-bit length; it copies up to 17 bytes.
    static constexpr int kTokenBits = 15;
    static constexpr int kLongestCopy = 17;

    // Begin's modes: 0 compresses, 1 reads, 2 writes the bytes plainly (stored).
    static constexpr int kModeCompress = 0;
    static constexpr int kModeRead = 1;
    static constexpr int kModeStore = 2;

    // Result codes.
    static constexpr int kErrorVersion = -1;
    static constexpr int kErrorMemory = -2;
    static constexpr int kErrorNoCallback = -3;
    static constexpr int kErrorNotReading = -4;
    // The stream's end came before the position asked of Seek.
    static constexpr int kErrorStreamEnded = -5;
    // The call does not fit whether the codec is begun: Read, Write, Seek and GetPosition before
    // Begin (or after End), Begin and Compress while it is begun.
    static constexpr int kErrorBeginState = -6;
    // A capacity too small: the input buffer (under 17 bytes), the one-shot form's output, or the
    // size word for the bytes written (more than 2^31 - 1).
    static constexpr int kErrorCapacity = -7;
    // A callback failed: the read callback returned null, or in a writing mode the write callback
    // returned false or the seek callback null.
    static constexpr int kErrorInput = -8;

    CBigFileDecoder();
    ~CBigFileDecoder();
    CBigFileDecoder(const CBigFileDecoder&) = delete;
    CBigFileDecoder& operator=(const CBigFileDecoder&) = delete;

    int Init(int version);
    int SetCallbacks(ReadCallback read, SeekCallback seek, int capacity, void* user);
    // The writing modes' output: coded bytes go out through `write` in pieces of at most `capacity`
    // bytes (rounded down to whole words); End() puts the leading size word in place through `seek`
    // to 0 and one 4-byte write (a null result is a failure). They take the place of the seek
    // callback, capacity and user value of SetCallbacks. 0, or kErrorCapacity when capacity is
    // below 17.
    int SetWriteCallbacks(WriteCallback write, SeekCallback seek, int capacity, void* user);
    // Mode 1: the decoded size or a negative code. Modes 0 and 2 (writing): 0, kErrorNoCallback
    // without the write and seek callbacks, or kErrorMemory before Init; reads and seeks in them
    // are refused. kErrorBeginState when the codec is begun already.
    std::int64_t Begin(int mode);
    // Writing modes: compresses (mode 0) or stores (mode 2) `count` more bytes. 0, or a negative
    // code: kErrorCapacity when the bytes written would pass 2^31 - 1 (nothing is taken then).
    std::int64_t Write(const void* buffer, std::int64_t count);
    // Bytes not delivered (0 on success; more when the stream ended first) or a negative code.
    std::int64_t Read(void* buffer, std::int64_t count);
    // The new decoded position or a negative code. Whence 0: to offset; 1: by offset; 2: to
    // size - offset; any other value moves nothing.
    std::int64_t Seek(std::int64_t offset, int whence);
    // Reading: 0. Compressing: codes what is left, writes the closing padding and the leading word
    // (the number of bytes written to the codec) and returns the number of bytes output. Storing:
    // writes the negated byte count as the leading word and returns the byte count. Either ends
    // the codec, also when a callback fails (kErrorInput).
    std::int64_t End();
    void Free();
    // The one-shot form: compresses `count` bytes of `input` into `output`, which holds
    // `capacity` bytes, with the byte count as the leading word. The number of bytes output, or
    // kErrorCapacity when they would not fit (no byte is written past `capacity`) or `count` is
    // outside 0 to 2^31 - 1; kErrorBeginState while the codec is begun; kErrorMemory before Init.
    std::int64_t Compress(const void* input, std::int64_t count, void* output, std::int64_t capacity);
    // The decoded position, or kErrorBeginState when the codec is not begun.
    std::int64_t GetPosition() const;
    std::int64_t GetSize() const { return m_size; }
    // The stream holds its bytes plainly (a negative size word).
    bool IsStored() const { return !m_writing && m_mode == kModeStored; }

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
    // The most bytes `count` input bytes compress to: the size word, 9 bits a byte at worst, and
    // the closing padding (the last word, and one more when 11 bits or fewer were left in it, so
    // as if 12 bits more were written).
    static constexpr std::int64_t MaxCompressedSize(std::int64_t count) {
        const std::int64_t bits = (count < 0 ? 0 : count) * 9 + 12;
        return kSizeWordBytes + (bits + 31) / 32 * 4;
    }

private:
    // What both directions' callbacks share: the seek callback, the buffer's capacity, the user value.
    int SetStreamCallbacks(SeekCallback seek, int capacity, void* user);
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

    class CMatchTree;
    enum class ECoded { NeedInput, OutputFull, Done };
    // Writing modes.
    bool PrepareWriting(bool compress);
    void ResetCoding();
    ECoded Code(bool finishing);
    // The output word's free bits made zero and stored, and one zero word more when 11 bits or
    // fewer were free: false when the output has no room for them.
    bool PutPadding();
    void StoreWord(std::uint32_t word);
    bool ReserveSizeWord();
    bool Flush();
    std::int64_t FinishWriting();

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

    // Writing modes (m_mode 0 compresses, 2 stores).
    bool m_writing = false;
    WriteCallback m_write = nullptr;
    // A write or seek callback failed: nothing more goes out until the codec begins again.
    bool m_failed = false;
    // The output word being filled from its top, and its free bits.
    std::uint32_t m_outWord = 0;
    int m_outFree = 32;
    // Where coded bytes go and the room left there: the caller's buffer in the one-shot form, else
    // m_outBuffer, handed to the write callback when full.
    std::uint8_t* m_output = nullptr;
    std::int64_t m_outputLeft = 0;
    std::unique_ptr<std::uint8_t[]> m_outBuffer;
    int m_outBufferSize = 0;
    // Input of the current Write.
    const std::uint8_t* m_codeInput = nullptr;
    std::int64_t m_codeInputLeft = 0;
    // Bytes of the look-ahead (from the write position), the match of its first string, the
    // positions still to advance over for the last token, and whether the look-ahead was filled
    // once (the first 17 bytes are loaded before anything is coded).
    int m_lookAhead = 0;
    unsigned m_matchPosition = 0;
    int m_matchLength = 0;
    int m_advanceLeft = 0;
    bool m_loaded = false;
    bool m_sizeReserved = false;
    std::int64_t m_totalIn = 0;
    std::int64_t m_totalOut = 0;
    std::unique_ptr<CMatchTree> m_tree;
};
