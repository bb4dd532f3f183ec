#include "scene/video/VideoPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/display/DirectDraw.h"
#include "engine/display/DirectDrawSurface.h"
#include "engine/display/DirectDrawWindow.h"
#include "engine/image/Image.h"
#include "engine/image/ImageRect.h"
#include "engine/platform/DebugLog.h"
#include "host/Com.h"
#include "host/ComObject.h"
#include "host/GdiCodePage.h"
#include "host/MediaDecoder.h"
#include "host/Messages.h"
#include "host/Time.h"
#include "scene/base/SceneServices.h"

namespace {

// The cinematic frame the bars and the letterbox are laid out in.
constexpr int kFrameWidth = 640;
constexpr int kFrameHeight = 480;
constexpr std::uint32_t kBarColour = 0xFF000000;
constexpr std::uint32_t kSubtitleColour = 0xFFFFFFFF;
constexpr int kCentred = 2;
constexpr DWORD kUpdateWaitMs = 5;
constexpr DWORD kEndConfirmSleepMs = 100;
constexpr UINT kAnsiCodePage = 1252;
constexpr const char* kSubtitleItemName = "SubTitle";

// The file name in UTF-16 from Windows-1252, within MAX_PATH units with the terminator. False when
// it does not fit.
bool Widen(const std::string& name, std::u16string& wide) {
    wide.clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    for (std::size_t i = 0; i < name.size(); ++i) {
        HostDecodedChar decoded = HostDecodeChar(kAnsiCodePage, bytes + i, 1);
        // The five bytes the code page leaves unassigned keep their value, as Windows maps them.
        wide += decoded.code ? static_cast<char16_t>(decoded.code) : static_cast<char16_t>(bytes[i]);
    }
    return wide.size() < MAX_PATH;
}

std::string WithCode(const char* what, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s ( 0x%08X )", what, static_cast<unsigned>(result));
    return text;
}

// Why the stream could not open the file.
std::string FileFailure(HRESULT result) {
    switch (result) {
    case VFW_E_NOT_FOUND:
        return "fichier introuvable";
    case VFW_E_INVALID_FILE_FORMAT:
        return "format inconnu ou fichier endommage";
    case VFW_E_UNSUPPORTED_STREAM:
        return "ni image ni son lisible";
    default:
        return WithCode("fichier illisible", result);
    }
}

void LogOpenFailure(const char* file, const std::string& reason) {
    char line[1024];
    std::snprintf(line, sizeof line,
                  "Erreur ( CVideoPlayer \\ Open ) : Impossible d'ouvrir la video %s : %s !",
                  file ? file : "( aucune )", reason.c_str());
    DebugLogWrite(line);
}

} // namespace

CVideoPlayer::CVideoPlayer() : m_message(RegisterWindowMessageA(kMessageName)) {
    // What the media library says about a clip goes to the game's log.
    static const bool routed = [] {
        HostSetMediaLogSink([](const std::string& line) { DebugLogWrite(line.c_str()); });
        return true;
    }();
    (void)routed;
}

CVideoPlayer::~CVideoPlayer() {
    Destroy();
}

void CVideoPlayer::Post(WPARAM what) {
    PostMessageA(m_window, m_message, what, 0);
}

bool CVideoPlayer::Open(const char* name, HWND window, const char* file, int x, int y, int width, int height,
                        bool subtitlesAndBars) {
    if (!CItem::Create(name, x, y, width, height) || !window || !file || width == 0 || height == 0) {
        LogOpenFailure(file, "parametres invalides");
        return false;
    }
    m_opened = false;
    m_barHeight = y == -1 ? -1 : 0;
    Destroy();
    m_fileName = file;
    m_window = window;
    m_failureReported = false;
    m_pictureShown = false;
    std::string reason = OpenDisplay();
    if (reason.empty())
        reason = OpenStream();
    if (reason.empty())
        reason = OpenSample();
    if (!reason.empty()) {
        LogOpenFailure(file, reason);
        return false;
    }
    m_opened = true;
    m_subtitlesAndBars = subtitlesAndBars;
    return true;
}

std::string CVideoPlayer::OpenDisplay() {
    IDirectDraw4* display = CDirectDraw::GetInterface();
    CDirectDrawWindow* window = CDirectDrawWindow::GetCurrent();
    const std::string failure = "pas d'affichage";
    if (!display || !window)
        return failure;
    if (FAILED(display->QueryInterface(IID_IDirectDraw, reinterpret_cast<void**>(&m_directDraw))) ||
        FAILED(m_directDraw->QueryInterface(IID_IDirectDraw7, reinterpret_cast<void**>(&m_directDraw7))))
        return failure;
    m_primary4 = window->GetPrimarySurface();
    m_backBuffer4 = window->GetBackSurface();
    if (!m_primary4 || !m_backBuffer4)
        return failure;
    if (FAILED(m_primary4->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&m_primary))) ||
        FAILED(
            m_backBuffer4->QueryInterface(IID_IDirectDrawSurface, reinterpret_cast<void**>(&m_backBuffer))))
        return failure;
    return {};
}

std::string CVideoPlayer::OpenStream() {
    std::u16string wide;
    if (!Widen(m_fileName, wide))
        return "nom trop long";
    HRESULT result = CoCreateInstance(CLSID_AMMultiMediaStream, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_IAMMultiMediaStream, reinterpret_cast<void**>(&m_stream));
    if (SUCCEEDED(result))
        result = m_stream->Initialize(STREAMTYPE_READ, 0, nullptr);
    if (SUCCEEDED(result))
        result = m_stream->AddMediaStream(m_directDraw7, &MSPID_PrimaryVideo, 0, nullptr);
    if (SUCCEEDED(result))
        result = m_stream->AddMediaStream(nullptr, &MSPID_PrimaryAudio, AMMSF_ADDDEFAULTRENDERER, nullptr);
    if (FAILED(result))
        return WithCode("flux multimedia indisponible", result);
    result = m_stream->OpenFile(wide.c_str(), 0);
    return FAILED(result) ? FileFailure(result) : std::string();
}

std::string CVideoPlayer::OpenSample() {
    if (FAILED(m_stream->GetMediaStream(MSPID_PrimaryVideo, &m_videoStream)) ||
        FAILED(m_videoStream->QueryInterface(IID_IDirectDrawMediaStream,
                                             reinterpret_cast<void**>(&m_directDrawStream))))
        return "pas d'image";
    DDSURFACEDESC format;
    std::memset(&format, 0, sizeof(format));
    format.dwSize = kSurfaceDescSizeV1;
    if (FAILED(m_directDrawStream->GetFormat(&format, nullptr, nullptr, nullptr)))
        return "pas d'image";
    m_videoHeight = static_cast<int>(format.dwHeight);
    m_videoWidth = static_cast<int>(format.dwWidth);
    if (m_height < m_videoHeight || m_width < m_videoWidth) {
        char text[96];
        std::snprintf(text, sizeof text, "image de %d x %d plus grande que la zone de %d x %d", m_videoWidth,
                      m_videoHeight, m_width, m_height);
        return text;
    }

    if (m_barHeight == -1) {
        m_barHeight = (m_height - m_videoHeight) / 2;
        SetPosition(m_x, m_barHeight);
    } else {
        m_barHeight = 0;
    }
    const int screenWidth = GetScreenWidth();
    const int screenHeight = GetScreenHeight();
    if (m_videoWidth != screenWidth) {
        // Letterboxed in the 640x480 frame that the game stretches onto the screen.
        int top = (kFrameHeight - m_videoHeight) / 2;
        if (top < 0)
            top = 0;
        m_sampleRect = {0, top, m_videoWidth, top + m_videoHeight};
        m_presentDestination = {0, 0, screenWidth, screenHeight};
        m_presentSource = {0, 0, kFrameWidth, kFrameHeight};
    } else {
        m_sampleRect = {m_x, m_y, m_x + m_videoWidth, m_y + m_videoHeight};
        // A video as wide as the screen is copied to the whole screen at the end.
        m_presentDestination = {0, 0, screenWidth, screenHeight};
        m_presentSource = m_presentDestination;
    }
    // The decoder writes into the back buffer: the rectangle must lie inside it.
    DDSURFACEDESC2 back{};
    back.dwSize = sizeof(back);
    if (FAILED(m_backBuffer->GetSurfaceDesc(&back)) || m_sampleRect.left < 0 || m_sampleRect.top < 0 ||
        m_sampleRect.right > static_cast<LONG>(back.dwWidth) ||
        m_sampleRect.bottom > static_cast<LONG>(back.dwHeight))
        return "image hors de l'ecran";
    HRESULT result = m_directDrawStream->CreateSample(m_backBuffer, &m_sampleRect, 0, &m_sample);
    return FAILED(result) ? WithCode("echantillon refuse", result) : std::string();
}

void CVideoPlayer::Destroy() {
    HostReleaseInterface(m_backBuffer);
    HostReleaseInterface(m_primary);
    HostReleaseInterface(m_directDraw7);
    HostReleaseInterface(m_directDraw);
    HostReleaseInterface(m_videoStream);
    HostReleaseInterface(m_sample);
    HostReleaseInterface(m_directDrawStream);
    HostReleaseInterface(m_stream);
    m_primary4 = nullptr;
    m_backBuffer4 = nullptr;
    DestroySubtitles();
}

bool CVideoPlayer::Play() {
    if (!m_stream || !m_opened || FAILED(m_stream->SetState(STREAMSTATE_RUN))) {
        Post(kEnded);
        return false;
    }
    m_ended = false;
    Post(kStarted);
    return true;
}

bool CVideoPlayer::Stop() {
    if (!m_stream || !m_opened || FAILED(m_stream->SetState(STREAMSTATE_STOP))) {
        Post(kEnded);
        return false;
    }
    return true;
}

DWORD CVideoPlayer::GetTime() {
    if (!m_stream)
        return 0;
    STREAM_TIME time = 0;
    if (FAILED(m_stream->GetTime(&time)))
        return 0;
    return static_cast<DWORD>(static_cast<std::uint64_t>(time));
}

bool CVideoPlayer::Seek(DWORD time) {
    if (!m_stream)
        return false;
    m_stream->SetState(STREAMSTATE_STOP);
    m_stream->Seek(static_cast<STREAM_TIME>(time));
    m_stream->SetState(STREAMSTATE_RUN);
    return true;
}

void CVideoPlayer::Draw(CDirectDrawSurface* surface, bool locked) {
    if (m_ended) {
        SceneGame().SetFramePresented();
        return;
    }
    if (m_subtitlesAndBars && m_barHeight > 0 && surface) {
        // The bars cover the frame above and below the picture and none of its rows: the decoder
        // writes the picture only when a new one is due, so a bar over its edge rows would hide
        // them on every frame but those, and the picture's edges would jump.
        const int pictureTop = std::clamp(static_cast<int>(m_sampleRect.top), 0, kFrameHeight);
        const int pictureBottom = std::clamp(static_cast<int>(m_sampleRect.bottom), pictureTop, kFrameHeight);
        const CColor black(kBarColour);
        CImageRect bar;
        if (pictureTop > 0) {
            bar.Set(0, 0, kFrameWidth - 1, pictureTop - 1);
            CImage::FillRect(*surface, bar, &black);
        }
        if (pictureBottom < kFrameHeight) {
            bar.Set(0, pictureBottom, kFrameWidth - 1, kFrameHeight - 1);
            CImage::FillRect(*surface, bar, &black);
        }
    }
    if (!m_sample) {
        if (!m_failureReported) {
            m_failureReported = true;
            SceneGame().StartFade(1, -1, 4);
            Post(kEnded);
        }
        return;
    }
    if (m_subtitlesAndBars && !m_pictureShown && surface) {
        // Until the first picture comes its place in the letterbox is black, not what the game
        // drew there last.
        const CColor black(kBarColour);
        CImageRect picture;
        picture.Set(m_sampleRect.left, m_sampleRect.top, m_sampleRect.right - 1, m_sampleRect.bottom - 1);
        CImage::FillRect(*surface, picture, &black);
    }
    m_sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0);
    HRESULT status = m_sample->CompletionStatus(COMPSTAT_WAIT, kUpdateWaitMs);
    if (status == S_OK)
        m_pictureShown = true;
    else if (!m_pictureShown && status != MS_S_ENDOFSTREAM)
        // Nothing of the clip to show yet: the screen keeps what it showed until its first picture.
        SceneGame().SetFramePresented();
    // The end is believed after three more end statuses, 100 ms apart; the last picture is put on
    // the screen meanwhile, where the game presents it.
    for (int round = 1; status == MS_S_ENDOFSTREAM && round <= 3; ++round) {
        Sleep(kEndConfirmSleepMs);
        m_sample->Update(SSUPDATE_ASYNC, nullptr, nullptr, 0);
        status = m_sample->CompletionStatus(COMPSTAT_WAIT, kUpdateWaitMs);
        if (status != MS_S_ENDOFSTREAM)
            break;
        if (round == 1) {
            PresentLastPicture(true);
            SceneGame().SetFramePresented();
        } else if (round == 2) {
            PresentLastPicture(false);
        } else {
            Post(kEnded);
            m_ended = true;
            return;
        }
    }
    if (m_subtitlesAndBars && m_subtitles && m_subtitleItem) {
        IMultiMediaStream* stream = nullptr;
        if (SUCCEEDED(m_videoStream->GetMultiMediaStream(&stream))) {
            STREAM_TIME time = 0;
            HRESULT result = stream->GetTime(&time);
            stream->Release();
            if (SUCCEEDED(result)) {
                m_subtitleItem->SetText(m_subtitles->SetTime(static_cast<double>(time) * 1e-7));
                m_subtitleItem->Draw(surface, locked);
            }
        }
    }
}

void CVideoPlayer::PresentLastPicture(bool keepBackBufferEqual) {
    if (!m_primary4 || !m_backBuffer4)
        return;
    // Where the game presents the back buffer: the whole screen, or the window's client area.
    RECT destination = m_presentDestination;
    const CDirectDrawWindow* window = CDirectDrawWindow::GetCurrent();
    if (window && !window->IsFullScreen())
        destination = window->GetClientRect();
    RECT source = m_presentSource;
    m_primary4->Blt(&destination, m_backBuffer4, &source, DDBLT_WAIT, nullptr);
    // The back buffer already holds the picture at the source rectangle. Copied back, the screen
    // gives the same pixels only when the copy neither moved nor stretched it; a stretched copy
    // would put the picture a second time, larger and lower, where the next present takes it.
    const bool samePlace = destination.left == source.left && destination.top == source.top &&
                           destination.right == source.right && destination.bottom == source.bottom;
    if (keepBackBufferEqual && samePlace)
        m_backBuffer4->Blt(&source, m_primary4, &destination, DDBLT_WAIT, nullptr);
}

bool CVideoPlayer::CreateSubtitles(const char* textFile, const char* timingFile) {
    if (m_width == 0 || m_height == 0 || m_videoWidth == 0 || m_videoHeight == 0)
        return false;
    DestroySubtitles();
    m_subtitles = std::make_unique<CSubtitleTrack>();
    m_subtitleItem = SceneInterface().CreateTextItem();
    if (!m_subtitleItem) {
        DestroySubtitles();
        return false;
    }
    const int margin = (m_height - m_videoHeight) / 2;
    const std::uint32_t colour = kSubtitleColour;
    if (!m_subtitleItem->Create(kSubtitleItemName, "", 0, &colour, CDirectDrawWindow::GetCurrent(), 0,
                                margin + m_videoHeight, kCentred, kCentred, m_width, margin))
        return false;
    return m_subtitles->Load(textFile, timingFile);
}

void CVideoPlayer::DestroySubtitles() {
    m_subtitles.reset();
    m_subtitleItem.reset();
}
