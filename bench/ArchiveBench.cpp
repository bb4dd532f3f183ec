// LZSS decoding of archive entries beside zlib's inflate of the same content, and the codec's
// compressing beside zlib's deflate.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "media/archive/BigFile.h"
#include "media/archive/BigFileDecoder.h"
#include "tools/archive/BigFileWriter.h"
#include "tools/archive/LzssEncoder.h"

namespace {

// The benchmarks here share two generated contents of 4 MiB each, chosen by the benchmark argument
// through Content. The LZSS ones drive the codec through callbacks: CMemorySource feeds it a
// stream from memory and a local sink takes what it writes, so no file access enters their times.
// The zlib ones do the same work on the same bytes for comparison, and the last one goes through a
// real archive file in the temporary folder. Inputs are prepared before the timed loops, and most
// results are checked after them, so neither counts in the figures.
constexpr std::size_t kContentSize = 4 << 20;
// Bytes asked for or given per call. The 4 MiB content makes exactly 256 such pieces; the min in
// the loops matters only if kContentSize stops being a multiple of this.
constexpr std::int64_t kChunk = 16384;

// Script-like text: words, spaces and line ends.
std::string TextContent() {
    static const char* const kWords[] = {
        "function",  "ZoneClicNotify", "local", "end",      "if", "then", "else", "return", "SetStateLevel",
        "PlaySound", "\"Salon\"",      "nil",   "=",        "(",  ")",    ",",    "1",      "0",
        "--",        "Decor",          "Scene", "Orangerie"};
    // The fixed seed gives the same bytes on every run, so ratios and speeds can be compared
    // between runs.
    std::mt19937 rng(1);
    std::string out;
    while (out.size() < kContentSize) {
        out += kWords[rng() % std::size(kWords)];
        // About one separator in eight is a line end, the others are single spaces.
        out += rng() % 8 == 0 ? "\r\n" : " ";
    }
    // The last word can run past the wanted size; the excess is cut off so that both contents have
    // equal length.
    out.resize(kContentSize);
    return out;
}

// Level-like data: records of names, small integers and floats that repeat with variations.
std::string RecordContent() {
    std::mt19937 rng(2);
    std::string out;
    while (out.size() < kContentSize) {
        // Zeroed for each record, so the gaps between the fields repeat from record to record and
        // give the compressors long matches.
        char record[64] = {};
        std::snprintf(record, sizeof record, "Zone_%03u", static_cast<unsigned>(rng() % 200));
        float values[6];
        for (auto& v : values)
            v = static_cast<float>(rng() % 64) * 0.25f;
        // The name takes bytes 0 to 8 with its terminator, the six floats take 24 to 47, and one
        // small integer sits at 50. The floats are copied as raw bytes, in steps of 0.25 from 0 to
        // 15.75.
        std::memcpy(record + 24, values, sizeof values);
        record[50] = static_cast<char>(rng() % 4);
        out.append(record, sizeof record);
    }
    // 64 divides 4 MiB evenly, so 65536 whole records fill the content and nothing is cut at
    // present.
    out.resize(kContentSize);
    return out;
}

// The first call builds both contents, whichever is asked for. Callers fetch theirs before the
// timed loop, and the reference stays good until the program ends.
const std::string& Content(int kind) {
    static const std::string text = TextContent();
    static const std::string records = RecordContent();
    return kind == 0 ? text : records;
}

struct CMemorySource {
    const std::string* bytes = nullptr;
    std::size_t position = 0;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(CBigFileStream::kBufferSize);

    static const std::uint8_t* Read(int count, void* user) {
        auto* self = static_cast<CMemorySource*>(user);
        // What is left of the stream, at most count. The inner min keeps the unsigned subtraction
        // from wrapping once position has gone past the end, which the full advance below allows.
        std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(count),
                                  self->bytes->size() - std::min(self->position, self->bytes->size()));
        std::memcpy(self->buffer.data(), self->bytes->data() + self->position, n);
        // A read past the end is filled up with zeros: with 100 bytes left and a count of 150, 100
        // are copied and 50 cleared. count must not exceed kBufferSize, the size of the buffer.
        std::memset(self->buffer.data() + n, 0, static_cast<std::size_t>(count) - n);
        self->position += static_cast<std::size_t>(count);
        return self->buffer.data();
    }
    // Only moves the position; the buffer still holds the bytes of the previous read until Read is
    // called again.
    static const std::uint8_t* Seek(int offset, void* user) {
        auto* self = static_cast<CMemorySource*>(user);
        self->position = static_cast<std::size_t>(offset);
        return self->buffer.data();
    }
};

void BM_LzssDecode(benchmark::State& state) {
    const std::string& content = Content(static_cast<int>(state.range(0)));
    const std::string stream = LzssEncode(content);
    std::vector<char> out(content.size());
    for (auto _ : state) {
        // Source and decoder are new in each iteration, so every pass starts at position 0 and the
        // decoder's set-up is part of the time.
        CMemorySource source;
        source.bytes = &stream;
        CBigFileDecoder decoder;
        decoder.Init(CBigFileDecoder::kVersion);
        decoder.SetCallbacks(CMemorySource::Read, CMemorySource::Seek, CBigFileStream::kBufferSize, &source);
        decoder.Begin(CBigFileDecoder::kModeRead);
        for (std::size_t at = 0; at < out.size(); at += kChunk) {
            std::int64_t n = std::min<std::int64_t>(kChunk, static_cast<std::int64_t>(out.size() - at));
            if (decoder.Read(out.data() + at, n) != 0)
                state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Checks the output left by the last iteration, outside the timing.
    if (std::memcmp(out.data(), content.data(), content.size()) != 0)
        state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(content.size()));
    // Compressed size over plain size, so smaller is better: 0.25 means the stream takes a quarter
    // of the content.
    state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(content.size());
}

void BM_ZlibInflate(benchmark::State& state) {
    const std::string& content = Content(static_cast<int>(state.range(0)));
    // compressBound gives the worst case for the buffer; compress2 then replaces packedSize with
    // the real length, which the inflating below relies on.
    uLongf packedSize = compressBound(static_cast<uLong>(content.size()));
    std::vector<Bytef> packed(packedSize);
    compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
              static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION);
    std::vector<char> out(content.size());
    for (auto _ : state) {
        // Zeroed fields make zlib use its own allocator. All the input is offered at once and only
        // the output is split into pieces, to match the calls of the LZSS benchmark.
        z_stream z{};
        inflateInit(&z);
        z.next_in = packed.data();
        z.avail_in = static_cast<uInt>(packedSize);
        for (std::size_t at = 0; at < out.size(); at += kChunk) {
            z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
            z.avail_out = static_cast<uInt>(std::min<std::size_t>(kChunk, out.size() - at));
            int r = inflate(&z, Z_NO_FLUSH);
            // Z_STREAM_END is no failure: it comes when the end of the stream is reached along
            // with the last piece.
            if (r != Z_OK && r != Z_STREAM_END)
                state.SkipWithError("inflate failed");
        }
        inflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    if (std::memcmp(out.data(), content.data(), content.size()) != 0)
        state.SkipWithError("inflated bytes differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(content.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(content.size());
}

// The codec's one-shot form, as the archive writer uses it.
void BM_LzssEncode(benchmark::State& state) {
    const std::string& content = Content(static_cast<int>(state.range(0)));
    std::string stream;
    for (auto _ : state) {
        stream = LzssEncode(content);
        benchmark::DoNotOptimize(stream.data());
    }
    // The stream of the last iteration is decoded again after the timing, this time with a single
    // Read for the whole content. Begin must report the content's size before any byte is read.
    CMemorySource source;
    source.bytes = &stream;
    CBigFileDecoder decoder;
    decoder.Init(CBigFileDecoder::kVersion);
    decoder.SetCallbacks(CMemorySource::Read, CMemorySource::Seek, CBigFileStream::kBufferSize, &source);
    std::vector<char> out(content.size());
    if (decoder.Begin(CBigFileDecoder::kModeRead) != static_cast<std::int64_t>(content.size()) ||
        decoder.Read(out.data(), static_cast<std::int64_t>(out.size())) != 0 ||
        std::memcmp(out.data(), content.data(), content.size()) != 0)
        state.SkipWithError("the stream does not decode to the content");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(content.size()));
    state.counters["ratio"] = static_cast<double>(stream.size()) / static_cast<double>(content.size());
}

// The codec's writing mode, given the content in 16 KiB pieces and handing out 16 KiB buffers.
void BM_LzssEncodePieces(benchmark::State& state) {
    const std::string& content = Content(static_cast<int>(state.range(0)));
    // Takes the codec's output without storing it, so the time is the codec's own. Seek has no
    // buffer of its own to offer and returns the user pointer.
    struct Sink {
        std::int64_t bytes = 0;
        static bool Write(const std::uint8_t*, int count, void* user) {
            static_cast<Sink*>(user)->bytes += count;
            return true;
        }
        static const std::uint8_t* Seek(int, void* user) { return static_cast<const std::uint8_t*>(user); }
    };
    std::int64_t total = 0;
    for (auto _ : state) {
        Sink sink;
        CBigFileDecoder codec;
        codec.Init(CBigFileDecoder::kVersion);
        codec.SetWriteCallbacks(Sink::Write, Sink::Seek, CBigFileStream::kBufferSize, &sink);
        codec.Begin(CBigFileDecoder::kModeCompress);
        for (std::size_t at = 0; at < content.size(); at += kChunk) {
            std::int64_t n = std::min<std::int64_t>(kChunk, static_cast<std::int64_t>(content.size() - at));
            if (codec.Write(content.data() + at, n) != 0)
                state.SkipWithError("write failed");
        }
        // End finishes the stream and returns the total that is checked below, so it belongs
        // inside the timed part.
        total = codec.End();
        benchmark::DoNotOptimize(total);
    }
    // The written bytes are not kept, so the comparison is of lengths only.
    if (total != static_cast<std::int64_t>(LzssEncode(content).size()))
        state.SkipWithError("the pieces give another stream than the one-shot form");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(content.size()));
}

void BM_ZlibDeflate(benchmark::State& state) {
    const std::string& content = Content(static_cast<int>(state.range(0)));
    std::vector<Bytef> packed(compressBound(static_cast<uLong>(content.size())));
    uLongf packedSize = 0;
    for (auto _ : state) {
        // compress2 reads the buffer's capacity from packedSize and overwrites it with the
        // compressed length, so the capacity has to be put back before each pass.
        packedSize = static_cast<uLongf>(packed.size());
        if (compress2(packed.data(), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
                      static_cast<uLong>(content.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
            state.SkipWithError("deflate failed");
        benchmark::DoNotOptimize(packed.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(content.size()));
    state.counters["ratio"] = static_cast<double>(packedSize) / static_cast<double>(content.size());
}

// A compressed entry read through the archive: the file reads and the lock included.
void BM_ArchiveReadCompressed(benchmark::State& state) {
    const std::string& content = Content(static_cast<int>(state.range(0)));
    std::string path = (std::filesystem::temp_directory_path() / "belv-archive-bench.BF").string();
    // The archive is written and opened once, before the timing. Each iteration then opens the
    // entry, reads it in pieces and closes it, so finding the entry counts too.
    CBigFileWriter writer;
    writer.AddFile("data\\entry", content, CBigFileWriter::EPacking::Compress);
    writer.WriteTo(path);
    CBigFile archive(256);
    archive.Init(CBigFileTree::kLibraryVersion);
    if (!archive.OpenArchive(path.c_str(), 0))
        state.SkipWithError("cannot open the archive");
    std::vector<char> out(content.size());
    for (auto _ : state) {
        int h = 0;
        // The name must be the one given to AddFile. The handle serves this iteration only and is
        // closed after the last piece.
        archive.Open("data\\entry", &h, CBigFile::kModeBinary);
        for (std::size_t at = 0; at < out.size(); at += kChunk) {
            std::uint32_t got = 0;
            archive.Read(h, out.data() + at,
                         static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, out.size() - at)), &got);
        }
        archive.Close(h);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(content.size()));
    // The archive is closed before its file is deleted.
    archive.CloseArchive();
    std::filesystem::remove(path);
}

} // namespace

// Argument 0: script-like text; 1: level-like records.
BENCHMARK(BM_LzssDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// One iteration covers 4 MiB, so a time of 20 ms means 200 MiB per second.
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzssEncodePieces)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveReadCompressed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
