/*
 * Opens an SDL audio device that asks for sound through a callback, which renders the mix straight
 * into SDL's buffer under the source's lock. Open does all the SDL work and may fail halfway; the
 * destructor undoes just the steps that succeeded. The source is held by reference and must
 * outlive the output.
 */
#include "host/backend/sdl/Audio.h"

#include <SDL.h>

#include <cstdio>

namespace {

// About 23 ms per callback at the mix rate.
constexpr Uint16 kCallbackFrames = 512;

class CSdlAudioOutput : public IHostAudioOutput {
public:
    explicit CSdlAudioOutput(CHostMixSource& source) : m_source(source) {}
    ~CSdlAudioOutput() override {
        // Closing waits for a callback in progress, which takes the source's lock: the caller must
        // not hold it here.
        if (m_device)
            SDL_CloseAudioDevice(m_device);
        // Tracked apart from the device, because the subsystem may have started when opening the
        // device failed. The device is closed first, as it needs the subsystem.
        if (m_subsystem)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool Open() {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
            return false;
        }
        m_subsystem = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(kHostMixRate);
        want.format = AUDIO_S16SYS;
        want.channels = kHostMixChannels;
        want.samples = kCallbackFrames;
        want.callback = &CSdlAudioOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts our format to the device's.
        m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0) {
            std::fprintf(stderr, "SDL audio: %s\n", SDL_GetError());
            return false;
        }
        // SDL opens devices paused; from here on the callback may run, even before Open returns.
        SDL_PauseAudioDevice(m_device, 0);
        return true;
    }

    void CatchUp() override {}

private:
    static void Callback(void* self, Uint8* stream, int length) {
        auto* output = static_cast<CSdlAudioOutput*>(self);
        // SDL gives the length in bytes, Render wants frames. With two channels of 2 bytes, 2048
        // bytes are 512 frames.
        std::size_t frames = static_cast<std::size_t>(length) / (kHostMixChannels * sizeof(std::int16_t));
        std::lock_guard<std::mutex> guard(output->m_source.lock);
        output->m_source.mixer.Render(reinterpret_cast<std::int16_t*>(stream), frames);
    }

    CHostMixSource& m_source;
    SDL_AudioDeviceID m_device = 0;
    bool m_subsystem = false;
};

} // namespace

std::unique_ptr<IHostAudioOutput> HostOpenSdlAudio(CHostMixSource& source) {
    auto output = std::make_unique<CSdlAudioOutput>(source);
    // Returning destroys the output, which releases whatever Open had acquired.
    if (!output->Open())
        return nullptr;
    return output;
}
