// Loading one cube file of six 512 x 512 faces as the panorama does (file manager, cube file, JPEG
// codec, blue-green-red rows), beside the JPEG library decoding the same six streams straight from
// memory into red-green-blue rows. The difference is what the image file library costs.
//
// Argument 0: smooth faces (gradients, little noise), whose decoding is cheapest, so the library's
// share is largest; 1: faces with fine detail everywhere.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "media/files/FileManager.h"
#include "media/files/GameServices.h"
#include "media/imagefile/CubeImageFile.h"
#include "tools/files/InstallListWriter.h"
#include "tools/imagefile/CubeWriter.h"
#include "tools/imagefile/JpegWriter.h"
// Last: its TRUE and FALSE macros would clash with the host's declarations.
#include <jpeglib.h>

namespace {

// CCubeSetup encodes six generated faces, writes them as a cube file in a temporary folder and
// makes its file manager the game's. It also keeps the six JPEG streams, so both benchmarks decode
// the very same data: one through the file manager and CCubeImageFile, the other with libjpeg from
// memory. Each fills one buffer holding the six faces back to back. The setup must live as long as
// the loop, since it owns the manager, the streams and the folder.
constexpr int kSide = 512;
constexpr int kFaces = 6;
constexpr std::size_t kFaceBytes = static_cast<std::size_t>(kSide) * kSide * 3;
constexpr const char* kCubeName = "bench.jp6";

std::vector<std::uint8_t> FacePicture(int face, int detail) {
    std::vector<std::uint8_t> rgb(kFaceBytes);
    // Each pair of face and detail has its own seed, such as 5 for face 2 with detail 1, so the
    // faces differ but are the same on every run.
    std::mt19937 rng(static_cast<unsigned>(face * 2 + detail));
    int noise = detail ? 48 : 6;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * kSide + x) * 3];
            // Detailed faces get a checkerboard of 8 x 8 squares, alternately 0 and 40 brighter in
            // the first two channels.
            int shade = detail ? ((x / 8 + y / 8) % 2) * 40 : 0;
            // The sum can pass 255 and then wraps: on face 5 at x = 511, 255 + 100 gives 355,
            // stored as 99 before shade and noise.
            p[0] = static_cast<std::uint8_t>((x / 2 + face * 20 + shade + static_cast<int>(rng() % noise)) &
                                             0xFF);
            p[1] = static_cast<std::uint8_t>((y / 2 + shade + static_cast<int>(rng() % noise)) & 0xFF);
            p[2] = static_cast<std::uint8_t>(((x + y) / 4 + static_cast<int>(rng() % noise)) & 0xFF);
        }
    }
    return rgb;
}

// The cube file in a folder of its own, listed loose for the game's file manager.
class CCubeSetup {
public:
    explicit CCubeSetup(int detail) {
        // The process id and the detail level keep the folders of separate runs and setups apart.
        m_dir = std::filesystem::temp_directory_path() /
                ("belv-cubebench-" + std::to_string(::getpid()) + "-" + std::to_string(detail));
        std::filesystem::create_directories(m_dir);
        CCubeFileWriter writer;
        CJpegWriteOptions options;
        options.quality = 85;
        for (int i = 0; i < kFaces; ++i) {
            std::vector<std::uint8_t> rgb = FacePicture(i, detail);
            // Kept as well as written to the cube, for the benchmark that decodes from memory.
            streams[static_cast<std::size_t>(i)] = EncodeJpeg(rgb.data(), kSide, kSide, 3, options);
            writer.SetFace(i, streams[static_cast<std::size_t>(i)]);
        }
        writer.WriteTo((m_dir / kCubeName).string());
        CInstallListWriter list;
        list.AddFile(kCubeName, CInstallListWriter::kLoose);
        std::string listPath = (m_dir / "Install.ins").string();
        list.WriteTo(listPath);
        // The list and the cube file are already on disk here. Root and CD paths both name the one
        // folder that holds them.
        files.LoadInstallList(listPath.c_str());
        files.SetCdRequestCallback([](int, void*) {}, nullptr);
        files.SetRootPath(m_dir.string().c_str());
        files.SetCdPath(m_dir.string().c_str());
        SetGameFileManager(&files);
    }

    // The global pointer is cleared first, since it refers to a member about to go. The error code
    // keeps a failed removal from throwing out of the destructor.
    ~CCubeSetup() {
        SetGameFileManager(nullptr);
        files.Reset();
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    // A copy would remove the same folder a second time, and the game's pointer would still refer
    // to the first object's manager.
    CCubeSetup(const CCubeSetup&) = delete;
    CCubeSetup& operator=(const CCubeSetup&) = delete;

    CFileManager files;
    std::array<std::string, kFaces> streams;

private:
    std::filesystem::path m_dir;
};

void BM_CubeFileLoad(benchmark::State& state) {
    CCubeSetup setup(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> faces(kFaceBytes * kFaces);
    // Only the file name matches what the setup wrote; finding the file is left to the manager's
    // install list and paths.
    std::string path = std::string("C:\\Data\\") + kCubeName;
    for (auto _ : state) {
        // A new object in each iteration, so opening the file is timed along with the decoding.
        CCubeImageFile file;
        file.CheckVersion(CImageFile::kVersion);
        if (!file.OpenRead(path.c_str())) {
            state.SkipWithError("open failed");
            break;
        }
        file.SetRgbOrder(true);
        file.SetFlip(false);
        // Without padding a face takes exactly kFaceBytes, 786432 bytes, and the next one can
        // start right behind it.
        file.rowPadding = 0;
        for (int i = 0; i < kFaces; ++i) {
            // ReadFace takes no index: the faces come one after another, and i only picks the
            // place in the buffer.
            if (!file.ReadFace(faces.data() + kFaceBytes * static_cast<std::size_t>(i))) {
                state.SkipWithError("face failed");
                break;
            }
        }
        benchmark::DoNotOptimize(faces.data());
        benchmark::ClobberMemory();
    }
    // Counts decoded bytes, 4718592 per iteration, not the size of the JPEG data, so both
    // benchmarks' rates compare directly.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFaceBytes * kFaces));
}
BENCHMARK(BM_CubeFileLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LibjpegSixStreamsFromMemory(benchmark::State& state) {
    CCubeSetup setup(static_cast<int>(state.range(0)));
    std::vector<std::uint8_t> faces(kFaceBytes * kFaces);
    for (auto _ : state) {
        for (int i = 0; i < kFaces; ++i) {
            const std::string& stream = setup.streams[static_cast<std::size_t>(i)];
            jpeg_decompress_struct info{};
            jpeg_error_mgr error{};
            // The error manager has to be in place before jpeg_create_decompress, which already
            // reports through it. The standard one ends the process on a fatal error.
            info.err = jpeg_std_error(&error);
            jpeg_create_decompress(&info);
            jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(stream.data()),
                         static_cast<unsigned long>(stream.size()));
            jpeg_read_header(&info, TRUE);
            jpeg_start_decompress(&info);
            std::uint8_t* face = faces.data() + kFaceBytes * static_cast<std::size_t>(i);
            while (info.output_scanline < info.output_height) {
                // libjpeg advances output_scanline by the rows it delivers, so it also serves as
                // the row index: row 10 starts at byte 15360 of the face.
                JSAMPROW row = face + static_cast<std::size_t>(info.output_scanline) * kSide * 3;
                jpeg_read_scanlines(&info, &row, 1);
            }
            // Valid only after all rows have been read; the destroy call then frees the decoder's
            // memory, once for each face.
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
        }
        benchmark::DoNotOptimize(faces.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFaceBytes * kFaces));
}
BENCHMARK(BM_LibjpegSixStreamsFromMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
