/*
 * Renders a mix into a scratch buffer according to elapsed host time and, while a capture runs,
 * appends the samples to one process-wide buffer. Each open output registers itself, so that
 * taking a capture can first bring them all up to the present. The registry, the capture and each
 * source have separate locks; CatchUp takes only the capture lock itself and leaves the source's
 * lock to its caller.
 */
#include "host/backend/headless/Audio.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "host/Time.h"

namespace {

constexpr std::uint64_t kMicrosPerSecond = 1'000'000;
constexpr std::uint64_t kMaxCatchUpFrames = 60 * kHostMixRate;
constexpr std::size_t kRenderChunkFrames = 4096;
// A capture keeps at most ten minutes of sound; later frames are dropped.
constexpr std::size_t kMaxCaptureSamples = 10 * 60 * kHostMixRate * kHostMixChannels;

// Never destroyed: outputs may close from static destructors at exit.
std::mutex gCaptureLock;
bool gCapturing = false;
std::vector<std::int16_t>& gCapture = *new std::vector<std::int16_t>();

class CHeadlessAudioOutput;
// Lock order: the registry, then a source's lock, then the capture.
std::mutex gRegistryLock;
std::set<CHeadlessAudioOutput*>& gOutputs = *new std::set<CHeadlessAudioOutput*>();

class CHeadlessAudioOutput : public IHostAudioOutput {
public:
    explicit CHeadlessAudioOutput(CHostMixSource& source)
        : m_source(source), m_last(HostClockMicroseconds()) {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        gOutputs.insert(this);
    }
    // The registry lock makes closing wait for a take that may be using this output. The caller
    // must not hold the source's lock here, since that take can be waiting for it with the
    // registry held.
    ~CHeadlessAudioOutput() override {
        std::lock_guard<std::mutex> guard(gRegistryLock);
        gOutputs.erase(this);
    }

    void CatchUp() override {
        std::uint64_t now = HostClockMicroseconds();
        // A clock set back (a test moving the virtual clock) renders nothing until it passes again.
        std::uint64_t elapsed = now > m_last ? now - m_last : 0;
        m_last = now;
        // Pending time is kept in microseconds times the mix rate, so no fraction of a frame is
        // lost between calls. At 22050 Hz, 1000 microseconds add 22,050,000: 22 frames now, and
        // 50,000 carried over.
        m_pending += elapsed * kHostMixRate;
        std::uint64_t frames = m_pending / kMicrosPerSecond;
        m_pending %= kMicrosPerSecond;
        // The remainder is already split off, so frames above the limit are dropped, not rendered
        // later.
        frames = std::min(frames, kMaxCatchUpFrames);
        bool capturing;
        {
            std::lock_guard<std::mutex> guard(gCaptureLock);
            capturing = gCapturing;
        }
        while (frames > 0) {
            std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(frames, kRenderChunkFrames));
            m_chunk.resize(chunk * kHostMixChannels);
            m_source.mixer.Render(m_chunk.data(), chunk);
            if (capturing) {
                std::lock_guard<std::mutex> guard(gCaptureLock);
                // The inner minimum keeps the unsigned subtraction from wrapping; a full capture
                // leaves room 0 and appends nothing.
                std::size_t room = kMaxCaptureSamples - std::min(kMaxCaptureSamples, gCapture.size());
                gCapture.insert(gCapture.end(), m_chunk.begin(),
                                m_chunk.begin() +
                                    static_cast<std::ptrdiff_t>(std::min(room, m_chunk.size())));
            }
            frames -= chunk;
        }
    }

    CHostMixSource& Source() { return m_source; }

private:
    CHostMixSource& m_source;
    std::uint64_t m_last;
    std::uint64_t m_pending = 0;
    std::vector<std::int16_t> m_chunk;
};

} // namespace

std::unique_ptr<IHostAudioOutput> HostOpenHeadlessAudio(CHostMixSource& source) {
    return std::make_unique<CHeadlessAudioOutput>(source);
}

void HostHeadlessAudioStartCapture() {
    std::lock_guard<std::mutex> guard(gCaptureLock);
    gCapturing = true;
    gCapture.clear();
}

void HostHeadlessAudioStopCapture() {
    std::lock_guard<std::mutex> guard(gCaptureLock);
    gCapturing = false;
    gCapture.clear();
    gCapture.shrink_to_fit();
}

std::vector<std::int16_t> HostHeadlessAudioTakeCapture() {
    {
        std::lock_guard<std::mutex> registry(gRegistryLock);
        for (CHeadlessAudioOutput* output : gOutputs) {
            std::lock_guard<std::mutex> guard(output->Source().lock);
            output->CatchUp();
        }
    }
    std::lock_guard<std::mutex> guard(gCaptureLock);
    std::vector<std::int16_t> taken;
    // Swapping empties the capture but leaves gCapturing alone, so recording goes on after a take.
    taken.swap(gCapture);
    return taken;
}
