// The player on a scripted multimedia stream: the stream reports the video size the test sets and
// answers each completion query from a script of statuses, and records what it is asked.
#include "scene/video/VideoPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "engine/display/DirectDrawWindow.h"
#include "engine/display/testing/DisplayTestSupport.h"
#include "host/Com.h"
#include "host/ComObject.h"
#include "host/Messages.h"
#include "host/Time.h"
#include "host/testing/HostTestSupport.h"
#include "scene/base/testing/SceneServicesTestSupport.h"
#include "scene/base/testing/SceneTestSupport.h"
#include "tools/video/SubtitleWriter.h"

namespace {

constexpr std::uint32_t kFullScreen = kOpenFullScreen | kOpenSharedMouse;
// The colour the tests paint before the player draws. The bars are 0, so a pixel that is still
// white was not touched.
constexpr std::uint16_t kWhite565 = 0xFFFF;

// What the scripted stream reports, and what it was asked.
struct CStreamScript {
    // The size GetFormat reports. The default 640x360 in a 640x480 area leaves bars of (480 - 360)
    // / 2 = 60 lines.
    DWORD width = 640;
    DWORD height = 360;
    // Results of the sample's completion queries in order; S_OK once they run out.
    std::deque<HRESULT> statuses;
    // A test sets one of these results to a failure code to drive the matching error path; the
    // call is still recorded before it returns the failure.
    HRESULT openResult = S_OK;
    HRESULT runResult = S_OK;
    HRESULT stopResult = S_OK;
    // Set by hand, in 100-ns units. Neither Run nor Seek changes it, so a test decides exactly
    // which moment the player sees.
    STREAM_TIME time = 0;
    // One line of text per recorded call with its arguments, so that a test can compare the whole
    // sequence, order included.
    std::vector<std::string> calls;
    std::u16string fileName;
    RECT sampleRect{};
    // Scripted objects alive: up in each constructor, down in each destructor. TearDown expects 0,
    // which turns a reference the player did not release into a failure.
    int live = 0;
};

class CScriptedSample final : public CHostComObject<IDirectDrawStreamSample> {
public:
    explicit CScriptedSample(CStreamScript& script) : m_script(script) { ++m_script.live; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IUnknown, IID_IStreamSample, IID_IDirectDrawStreamSample});
    }
    // Never finishes the update itself, so the player has to learn the outcome from
    // CompletionStatus.
    HRESULT Update(DWORD flags, HANDLE, PAPCFUNC, ULONG_PTR) override {
        m_script.calls.push_back("Update " + std::to_string(flags));
        return MS_S_PENDING;
    }
    HRESULT CompletionStatus(DWORD flags, DWORD milliseconds) override {
        m_script.calls.push_back("CompletionStatus " + std::to_string(flags) + " " +
                                 std::to_string(milliseconds));
        // A test that scripts nothing gets a finished picture at each query. No pixels are
        // written; tests that need a picture paint the back buffer themselves.
        if (m_script.statuses.empty())
            return S_OK;
        HRESULT status = m_script.statuses.front();
        m_script.statuses.pop_front();
        return status;
    }

private:
    // Private, so that no outside code can delete the object directly; its life goes through the
    // reference count.
    ~CScriptedSample() override { --m_script.live; }
    CStreamScript& m_script;
};

class CScriptedStream;

class CScriptedVideo final : public CHostComObject<IDirectDrawMediaStream> {
public:
    // The owner is kept without a reference of its own. The stream already holds one on this
    // object, and a count in both directions would keep the two alive for good.
    CScriptedVideo(CStreamScript& script, IMultiMediaStream& owner) : m_script(script), m_owner(owner) {
        ++m_script.live;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IUnknown, IID_IMediaStream, IID_IDirectDrawMediaStream});
    }
    HRESULT GetMultiMediaStream(IMultiMediaStream** stream) override {
        // An interface handed out carries a reference that the caller must release.
        m_owner.AddRef();
        *stream = &m_owner;
        return S_OK;
    }
    HRESULT GetFormat(DDSURFACEDESC* current, IDirectDrawPalette**, DDSURFACEDESC*, DWORD*) override {
        // Records the size field the caller filled in, because DirectDraw descriptions must state
        // their own size before the call. The other format arguments are ignored.
        m_script.calls.push_back("GetFormat " + std::to_string(current->dwSize));
        current->dwWidth = m_script.width;
        current->dwHeight = m_script.height;
        return S_OK;
    }
    HRESULT CreateSample(IDirectDrawSurface*, const RECT* rect, DWORD,
                         IDirectDrawStreamSample** sample) override {
        // Keeps the rectangle the decoder would write into, which is how the tests see where the
        // player placed the picture. A null rectangle is not handled.
        m_script.sampleRect = *rect;
        m_script.calls.push_back("CreateSample");
        *sample = new CScriptedSample(m_script);
        return S_OK;
    }

private:
    ~CScriptedVideo() override { --m_script.live; }
    CStreamScript& m_script;
    IMultiMediaStream& m_owner;
};

class CScriptedStream final : public CHostComObject<IAMMultiMediaStream> {
public:
    explicit CScriptedStream(CStreamScript& script) : m_script(script) { ++m_script.live; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryAs(iid, object, {IID_IUnknown, IID_IMultiMediaStream, IID_IAMMultiMediaStream});
    }
    HRESULT Initialize(STREAM_TYPE type, DWORD flags, IUnknown*) override {
        m_script.calls.push_back("Initialize " + std::to_string(type) + " " + std::to_string(flags));
        return S_OK;
    }
    HRESULT AddMediaStream(IUnknown* object, const MSPID* purpose, DWORD flags, IMediaStream**) override {
        // Anything but the primary video is logged as audio. Whether an object came along matters
        // too: the player passes one for the video and none for the sound.
        m_script.calls.push_back(std::string("AddMediaStream ") +
                                 (*purpose == MSPID_PrimaryVideo ? "video" : "audio") +
                                 (object ? " object " : " none ") + std::to_string(flags));
        return S_OK;
    }
    HRESULT OpenFile(const WCHAR* name, DWORD) override {
        // Stored before the result is returned, so the widened name can be checked whatever
        // openResult says.
        m_script.fileName = name;
        m_script.calls.push_back("OpenFile");
        return m_script.openResult;
    }
    HRESULT GetMediaStream(REFMSPID purpose, IMediaStream** stream) override {
        if (purpose != MSPID_PrimaryVideo)
            return MS_E_NOSTREAM;
        // Made on the first request and then handed out again, so repeated calls give the same
        // object. The stream keeps the creation reference, which its destructor releases, and the
        // caller gets one added.
        if (!m_video)
            m_video = new CScriptedVideo(m_script, *this);
        m_video->AddRef();
        *stream = m_video;
        return S_OK;
    }
    // A player that relied on the reported state would get a failure here; the scripted stream
    // answers through SetState's results alone.
    HRESULT GetState(STREAM_STATE*) override { return E_NOTIMPL; }
    HRESULT SetState(STREAM_STATE state) override {
        // Any state other than run is recorded as "Stop".
        m_script.calls.push_back(state == STREAMSTATE_RUN ? "Run" : "Stop");
        return state == STREAMSTATE_RUN ? m_script.runResult : m_script.stopResult;
    }
    HRESULT GetTime(STREAM_TIME* time) override {
        *time = m_script.time;
        return S_OK;
    }
    HRESULT Seek(STREAM_TIME time) override {
        // Records the target but leaves the scripted time alone, so GetTime after a seek still
        // returns what the test set.
        m_script.calls.push_back("Seek " + std::to_string(time));
        return S_OK;
    }

private:
    ~CScriptedStream() override {
        if (m_video)
            m_video->Release();
        --m_script.live;
    }
    CStreamScript& m_script;
    CScriptedVideo* m_video = nullptr;
};

class VideoPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp runs after all constructors, so a derived fixture can change m_openFlags in its
        // own constructor and still decide how the window opens.
        OpenGameWindow(m_window, m_openFlags);
        // Creating the multimedia stream class now yields the scripted stream. The callback
        // captures the fixture, so TearDown has to remove it before the fixture goes away.
        HostOverrideComClass(CLSID_AMMultiMediaStream, [this](REFIID iid, void** object) {
            auto* stream = new CScriptedStream(m_script);
            HRESULT result = stream->QueryInterface(iid, object);
            // Drops the creation reference. After a successful QueryInterface the caller's
            // reference keeps the stream alive; after a failed one this release destroys it.
            stream->Release();
            return result;
        });
        // Starts from white so that black rows found later were drawn by the player.
        FillBackBuffer(kWhite565);
    }

    void TearDown() override {
        HostOverrideComClass(CLSID_AMMultiMediaStream, {});
        EXPECT_EQ(m_script.live, 0);
    }

    static void FillBackBuffer(std::uint16_t value) {
        CDirectDrawSurface& back = CDirectDrawWindow::BackBuffer;
        CImageLock lock(back, true);
        // Covers the full width and height, beyond the 640x480 frame too, so drawing outside the
        // frame shows up.
        for (std::uint32_t y = 0; y < back.height; ++y)
            for (std::uint32_t x = 0; x < back.width; ++x)
                reinterpret_cast<std::uint16_t*>(back.Row(y))[x] = value;
    }
    static std::uint16_t BackPixel(int x, int y) {
        CDirectDrawSurface& back = CDirectDrawWindow::BackBuffer;
        CImageLock lock(back, false);
        return reinterpret_cast<std::uint16_t*>(back.Row(y))[x];
    }
    // Rows of the back buffer that are black across columns 0-639 (and nothing beyond).
    static std::vector<int> BlackRows() {
        std::vector<int> rows;
        for (int y = 0; y < 600; ++y) {
            bool black = true;
            // Stops at the first pixel that is not black; a row counts when all 640 columns of the
            // frame are black.
            for (int x = 0; x < 640 && black; ++x)
                black = BackPixel(x, y) == 0;
            if (black) {
                // Holds the bars to the frame's width on the 800-wide buffer. The check relies on
                // the buffer having been filled with white beforehand.
                EXPECT_EQ(BackPixel(640, y), kWhite565) << "row " << y;
                rows.push_back(y);
            }
        }
        return rows;
    }
    // Both ends are included: Range(0, 59) gives 60 rows. With last below first the result is
    // empty.
    static std::vector<int> Range(int first, int last) {
        std::vector<int> rows;
        for (int y = first; y <= last; ++y)
            rows.push_back(y);
        return rows;
    }

    // The wParams of the player's messages waiting in the queue, taken out.
    std::vector<WPARAM> Posted(const CVideoPlayer& player) {
        std::vector<WPARAM> posted;
        MSG message;
        // The null window takes the message from any window of this thread, so one posted to the
        // wrong window is found and then fails the check on hwnd. Equal lower and upper bounds
        // leave other messages in the queue.
        while (PeekMessageA(&message, nullptr, player.GetMessage(), player.GetMessage(), PM_REMOVE)) {
            EXPECT_EQ(message.hwnd, m_window.GetHandle());
            EXPECT_EQ(message.lParam, 0);
            posted.push_back(message.wParam);
        }
        return posted;
    }

    bool Open(CVideoPlayer& player, int x, int y, int width, int height, bool subtitlesAndBars = true,
              const char* file = "D:\\Fmv\\CINE02.WMV") {
        return player.Open("Video", m_window.GetHandle(), file, x, y, width, height, subtitlesAndBars);
    }

    int Count(const std::string& call) const {
        int n = 0;
        // Whole lines are compared: "Update 1" does not count "Update 10".
        for (const std::string& c : m_script.calls)
            n += c == call;
        return n;
    }

    // The primary surface's column 400 of the area the game presents on (the screen, or the
    // window's client area), 600 rows.
    std::vector<std::uint16_t> PresentedColumn() {
        // Full-screen, the game's area starts at the primary surface's origin. In a window it is
        // the client area, whose left and top are added to the position below.
        RECT area{0, 0, 800, 600};
        if (!m_window.IsFullScreen())
            area = m_window.GetClientRect();
        std::vector<std::uint16_t> column;
        IDirectDrawSurface4* primary = m_window.GetPrimarySurface();
        DDSURFACEDESC2 desc{};
        // DirectDraw requires the size to be set before Lock fills in the rest.
        desc.dwSize = sizeof(desc);
        EXPECT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
        const auto* pixels = static_cast<const std::uint8_t*>(desc.lpSurface);
        // The pitch counts bytes and can exceed the visible width, so rows are stepped on the byte
        // pointer and the column is indexed in 16-bit pixels afterwards.
        for (LONG y = area.top; y < area.top + 600; ++y)
            column.push_back(
                reinterpret_cast<const std::uint16_t*>(pixels + y * desc.lPitch)[area.left + 400]);
        primary->Unlock(nullptr);
        return column;
    }

    // Plays a 640x360 clip letterboxed in the 640x480 frame to its end: the last picture must stay
    // where the game showed it.
    void ExpectTheLastPictureToStayWhereItWasShown() {
        CVideoPlayer player;
        ASSERT_TRUE(Open(player, 0, -1, 640, 480));
        ASSERT_TRUE(player.Play());
        // The bars of a frame, then a picture in the frame's rows 60-419.
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
        // Neither black nor white, so the picture can be told from the bars and from untouched
        // pixels.
        constexpr std::uint16_t kPicture = 0x1234;
        {
            CDirectDrawSurface& back = CDirectDrawWindow::BackBuffer;
            CImageLock lock(back, true);
            for (int y = 60; y < 420; ++y)
                for (int x = 0; x < 640; ++x)
                    reinterpret_cast<std::uint16_t*>(back.Row(static_cast<std::uint32_t>(y)))[x] = kPicture;
        }
        // The game stretches the frame onto its 800x600 area: the picture shows in rows 75-524.
        std::vector<std::uint16_t> shown(600, 0);
        // The stretch from 480 to 600 lines is a factor of 1.25: row 60 lands on 75 and the end,
        // 420, on 525. The rest of the expected column stays black.
        std::fill(shown.begin() + 75, shown.begin() + 525, kPicture);

        // Four end statuses in a row are what it takes to confirm the end, and this single Draw
        // uses them all.
        m_script.statuses = {MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM};
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
        ASSERT_TRUE(player.HasEnded());
        // Both copies put the picture where the game shows it, and the back buffer keeps it in
        // its frame, where the next present takes it: nothing moves before the cut.
        EXPECT_EQ(PresentedColumn(), shown);
        // The first and last rows of both bars. A back buffer overwritten with the stretched
        // screen would fail in the checks that follow, as its picture would cover rows 75-524.
        for (int y : {0, 59, 420, 479})
            EXPECT_EQ(BackPixel(400, y), 0) << "row " << y;
        for (int y : {60, 419})
            EXPECT_EQ(BackPixel(400, y), kPicture) << "row " << y;
        // Row 500 lies below the 480-line frame. The screen shows the picture there, so copying
        // the whole screen back would have replaced the white.
        EXPECT_EQ(BackPixel(400, 500), kWhite565);
    }

    std::uint32_t m_openFlags = kFullScreen;
    // Built before the window and destroyed after it, as members go in order of declaration.
    CDisplayTestScope m_scope;
    CDirectDrawWindow m_window;
    CFakeSceneServices m_services;
    CStreamScript m_script;
    CTempDir m_dir;
};

TEST_F(VideoPlayerTest, OpensTheStreamAsTheGameDoesAndLetterboxesA640By360Video) {
    CVideoPlayer player;
    ASSERT_TRUE(Open(player, 0, -1, 640, 480));
    EXPECT_TRUE(player.IsOpened());
    // Comparing the complete list fixes the order and rules out extra calls. The format has to be
    // read before the sample is made, because the centred rectangle depends on the video's height.
    std::vector<std::string> expected = {"Initialize 0 0",
                                         "AddMediaStream video object 0",
                                         "AddMediaStream audio none 1",
                                         "OpenFile",
                                         "GetFormat 108",
                                         "CreateSample"};
    EXPECT_EQ(m_script.calls, expected);
    EXPECT_EQ(m_script.fileName, u"D:\\Fmv\\CINE02.WMV");
    EXPECT_EQ(player.GetBarHeight(), 60);
    // The -1 passed to Open has been replaced by the real position, (480 - 360) / 2 = 60.
    EXPECT_EQ(player.GetY(), 60);
    // The screen is 800 wide: the picture goes into the 640x480 frame the game stretches.
    EXPECT_EQ(m_script.sampleRect.left, 0);
    EXPECT_EQ(m_script.sampleRect.top, 60);
    EXPECT_EQ(m_script.sampleRect.right, 640);
    EXPECT_EQ(m_script.sampleRect.bottom, 420);
    // Destination and source differ in size: the copy at the end must stretch the 640x480 frame to
    // 800x600 just as the game does.
    EXPECT_EQ(player.GetPresentationDestination().right, 800);
    EXPECT_EQ(player.GetPresentationDestination().bottom, 600);
    EXPECT_EQ(player.GetPresentationSource().right, 640);
    EXPECT_EQ(player.GetPresentationSource().bottom, 480);

    // Before the first picture the game presents nothing (the screen keeps what it showed), and
    // the picture's place is black too, not what the game drew there last.
    m_script.statuses = {MS_S_PENDING, MS_S_PENDING};
    for (int frame = 0; frame < 2; ++frame)
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
    EXPECT_EQ(BlackRows(), Range(0, 479));
    // Every Draw asks for an update and queries it once, even when the last one was still pending.
    EXPECT_EQ(Count("Update 1"), 2);
    EXPECT_EQ(Count("CompletionStatus 2 5"), 2);
    // One call per frame without a picture: marking the frame as presented is what keeps the game
    // from showing it.
    EXPECT_EQ(m_services.CallsStartingWith("SetFramePresented").size(), 2u);

    // A picture came (white here). The bars cover rows 0-59 and 420-479 on every frame, and leave
    // each of the picture's rows, which the decoder writes only when the next picture is due.
    m_services.calls.clear();
    player.Draw(&CDirectDrawWindow::BackBuffer, false);
    // Stands in for the decoded picture, which the scripted sample does not draw. Rows left white
    // afterwards were not touched by the player.
    FillBackBuffer(kWhite565);
    for (int frame = 0; frame < 2; ++frame) {
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
        std::vector<int> rows = Range(0, 59);
        std::vector<int> bottom = Range(420, 479);
        rows.insert(rows.end(), bottom.begin(), bottom.end());
        EXPECT_EQ(BlackRows(), rows) << "frame " << frame;
    }
    // Each of these frames is the game's to present.
    EXPECT_TRUE(m_services.CallsStartingWith("SetFramePresented").empty());
}

TEST_F(VideoPlayerTest, BarsOnlyWhenThereIsRoomAndTheyAreAskedFor) {
    struct {
        DWORD videoHeight;
        int y;
        bool subtitlesAndBars;
        int barHeight;
        bool bars;
    } cases[] = {
        {480, -1, true, 0, false},   // as tall as the area
        {360, 0, true, 0, false},    // placed by the caller
        {360, -1, false, 60, false}, // bars off
        {400, -1, true, 40, true},
    };
    for (const auto& c : cases) {
        FillBackBuffer(kWhite565);
        m_script.height = c.videoHeight;
        CVideoPlayer player;
        ASSERT_TRUE(Open(player, 0, c.y, 640, 480, c.subtitlesAndBars));
        EXPECT_EQ(player.GetBarHeight(), c.barHeight) << c.videoHeight << " " << c.y;
        // The first picture comes; the frames after it draw the bars alone.
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
        // Wipes the black that the first Draw put in the picture's place, so the next Draw is
        // judged on the bars alone.
        FillBackBuffer(kWhite565);
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
        EXPECT_EQ(!BlackRows().empty(), c.bars) << c.videoHeight << " " << c.y;
    }
}

TEST_F(VideoPlayerTest, AnAreaSmallerThanTheVideoOrOutsideTheBackBufferFails) {
    struct {
        DWORD width, height;
        int x, y, areaWidth, areaHeight;
        bool opens;
    } cases[] = {
        {640, 360, 0, -1, 639, 480, false},
        {640, 360, 0, -1, 640, 359, false},
        {640, 360, 0, -1, 640, 360, true},
        // As wide as the screen: the picture goes at the caller's x and y, which must keep it
        // inside the back buffer.
        {800, 450, 0, 0, 800, 600, true},
        {800, 450, 100, 0, 800, 600, false},
        {800, 450, 0, 200, 800, 600, false},
        {800, 450, -1, 0, 800, 600, false},
    };
    for (const auto& c : cases) {
        m_script.width = c.width;
        m_script.height = c.height;
        CVideoPlayer player;
        EXPECT_EQ(Open(player, c.x, c.y, c.areaWidth, c.areaHeight), c.opens)
            << c.width << "x" << c.height << " at " << c.x << "," << c.y;
        // The flag must agree with the return value. After each case the player is destroyed, and
        // TearDown then checks that failed opens released their objects too.
        EXPECT_EQ(player.IsOpened(), c.opens);
    }
    CVideoPlayer player;
    // Bad arguments: no window, no file name, then an area of zero width.
    EXPECT_FALSE(player.Open("Video", nullptr, "x.wmv", 0, 0, 640, 480, true));
    EXPECT_FALSE(player.Open("Video", m_window.GetHandle(), nullptr, 0, 0, 640, 480, true));
    EXPECT_FALSE(player.Open("Video", m_window.GetHandle(), "x.wmv", 0, 0, 0, 480, true));
    m_script.openResult = VFW_E_NOT_FOUND;
    EXPECT_FALSE(Open(player, 0, -1, 640, 480));
}

TEST_F(VideoPlayerTest, AClipThatCannotBeOpenedLeavesOneLineWithItsNameAndTheReason) {
    const std::string prefix =
        "Erreur ( CVideoPlayer \\ Open ) : Impossible d'ouvrir la video D:\\Fmv\\CINE02.WMV : ";
    struct {
        HRESULT openResult;
        int areaWidth;
        const char* reason;
    } cases[] = {
        {VFW_E_NOT_FOUND, 640, "fichier introuvable !"},
        {VFW_E_INVALID_FILE_FORMAT, 640, "format inconnu ou fichier endommage !"},
        {VFW_E_UNSUPPORTED_STREAM, 640, "ni image ni son lisible !"},
        {E_OUTOFMEMORY, 640, "fichier illisible ( 0x8007000E ) !"},
        {S_OK, 600, "image de 640 x 360 plus grande que la zone de 600 x 480 !"},
    };
    for (const auto& c : cases) {
        m_script.openResult = c.openResult;
        // A new capture for each case, so the comparison below proves exactly one line per failed
        // open.
        CSceneLogCapture log;
        CVideoPlayer player;
        EXPECT_FALSE(Open(player, 0, -1, c.areaWidth, 480));
        EXPECT_EQ(log.Lines(), std::vector<std::string>{prefix + c.reason});
    }
    m_script.openResult = S_OK;
    CSceneLogCapture log;
    CVideoPlayer player;
    ASSERT_TRUE(Open(player, 0, -1, 640, 480));
    EXPECT_TRUE(log.Lines().empty()) << "an opened clip leaves no line";
}

TEST_F(VideoPlayerTest, AVideoAsWideAsTheScreenIsCopiedToTheWholeScreenAtTheEnd) {
    m_script.width = 800;
    m_script.height = 450;
    CVideoPlayer player;
    ASSERT_TRUE(Open(player, 0, -1, 800, 600));
    EXPECT_EQ(player.GetBarHeight(), 75);
    EXPECT_EQ(m_script.sampleRect.top, 75);
    EXPECT_EQ(m_script.sampleRect.bottom, 525);
    // Both rectangles are the full 800x600, so this copy needs no stretching, unlike that of a
    // 640-wide video.
    for (const RECT& rect : {player.GetPresentationDestination(), player.GetPresentationSource()}) {
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, 800);
        EXPECT_EQ(rect.bottom, 600);
    }
    // The last picture reaches the primary surface.
    FillBackBuffer(0x1234);
    m_script.statuses = {MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM};
    player.Draw(&CDirectDrawWindow::BackBuffer, false);
    ASSERT_TRUE(player.HasEnded());
    IDirectDrawSurface4* primary = m_window.GetPrimarySurface();
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof(desc);
    ASSERT_EQ(primary->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    auto* row =
        reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(desc.lpSurface) + 599 * desc.lPitch);
    // Both ends of row 599 show that the copy reaches the last line and the full width, beyond the
    // 640x480 frame.
    EXPECT_EQ(row[0], 0x1234);
    EXPECT_EQ(row[799], 0x1234);
    primary->Unlock(nullptr);
}

TEST_F(VideoPlayerTest, TheLastPictureStaysWhereItWasShownWhileTheEndIsConfirmed) {
    ExpectTheLastPictureToStayWhereItWasShown();
}

// In a window (after Alt+Enter) the game presents onto the window's client area.
class WindowedVideoPlayerTest : public VideoPlayerTest {
protected:
    // Leaves out the full-screen flag before SetUp opens the window.
    WindowedVideoPlayerTest() { m_openFlags = kOpenSharedMouse; }
};

TEST_F(WindowedVideoPlayerTest, TheLastPictureGoesOntoTheClientAreaWhereTheGameShowsItsFrames) {
    // Without this guard a window that opened full-screen would repeat the other test and prove
    // nothing about the client area.
    ASSERT_FALSE(m_window.IsFullScreen());
    ExpectTheLastPictureToStayWhereItWasShown();
}

TEST_F(VideoPlayerTest, PlayAndStopReportThroughTheWindow) {
    CVideoPlayer player;
    // Windows ignores case in registered message names, so "video" gives the same number as the
    // player's "VIDEO".
    EXPECT_EQ(player.GetMessage(), RegisterWindowMessageA("video"));
    ASSERT_TRUE(Open(player, 0, -1, 640, 480));
    EXPECT_TRUE(Posted(player).empty());
    ASSERT_TRUE(player.Play());
    EXPECT_EQ(Posted(player), std::vector<WPARAM>{CVideoPlayer::kStarted});
    EXPECT_TRUE(player.Stop());
    // A stop that succeeds is silent: the end message stands for the end of the video or a
    // failure.
    EXPECT_TRUE(Posted(player).empty());
    m_script.stopResult = E_FAIL;
    EXPECT_FALSE(player.Stop());
    m_script.runResult = E_FAIL;
    EXPECT_FALSE(player.Play());
    // One end from the failed Stop and one from the failed Play, which must not announce a start
    // either.
    EXPECT_EQ(Posted(player), (std::vector<WPARAM>{CVideoPlayer::kEnded, CVideoPlayer::kEnded}));
}

TEST_F(VideoPlayerTest, PlayBeforeASuccessfulOpenPostsTheEnd) {
    m_script.openResult = VFW_E_INVALID_FILE_FORMAT;
    CVideoPlayer player;
    ASSERT_FALSE(Open(player, 0, -1, 640, 480));
    EXPECT_FALSE(player.Play());
    EXPECT_EQ(Posted(player), std::vector<WPARAM>{CVideoPlayer::kEnded});
    // Without an opened stream Play reports the end by itself and does not ask the stream to run.
    EXPECT_EQ(Count("Run"), 0);
}

TEST_F(VideoPlayerTest, FourEndStatusesEndTheVideoOnceThenOnlyTheFlagIsSet) {
    CVideoPlayer player;
    ASSERT_TRUE(Open(player, 0, -1, 640, 480));
    ASSERT_TRUE(player.Play());
    // Takes out the start message, so that the check after the Draw sees the end alone.
    Posted(player);
    m_script.calls.clear();
    m_script.statuses = {MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM};
    std::uint64_t before = HostClockMicroseconds();
    player.Draw(&CDirectDrawWindow::BackBuffer, false);
    // The confirmation happens inside this one Draw, which takes 300 ms of the clock in all. The
    // caller's frame is held up for that long.
    EXPECT_EQ(HostClockMicroseconds() - before, 300'000u);
    EXPECT_TRUE(player.HasEnded());
    EXPECT_EQ(Posted(player), std::vector<WPARAM>{CVideoPlayer::kEnded});
    EXPECT_EQ(Count("CompletionStatus 2 5"), 4);
    EXPECT_EQ(m_services.CallsStartingWith("SetFramePresented").size(), 1u);

    m_services.calls.clear();
    m_script.calls.clear();
    for (int i = 0; i < 3; ++i)
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
    // Once the end is confirmed Draw leaves the stream alone; it marks each frame as presented, so
    // the last picture remains on the screen.
    EXPECT_TRUE(m_script.calls.empty());
    EXPECT_EQ(m_services.calls, std::vector<std::string>(3, "SetFramePresented"));
    EXPECT_TRUE(Posted(player).empty());
}

TEST_F(VideoPlayerTest, AnEndThatIsNotConfirmedDoesNotEndTheVideo) {
    struct {
        std::deque<HRESULT> statuses;
        int queries;
        int framesPresented;
    } cases[] = {
        {{MS_S_ENDOFSTREAM, S_OK}, 2, 0},
        {{MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_PENDING}, 3, 1},
        {{MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, MS_S_ENDOFSTREAM, S_OK}, 4, 1},
    };
    for (auto& c : cases) {
        CVideoPlayer player;
        ASSERT_TRUE(Open(player, 0, -1, 640, 480));
        m_script.calls.clear();
        m_services.calls.clear();
        m_script.statuses = c.statuses;
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
        EXPECT_FALSE(player.HasEnded());
        EXPECT_EQ(Count("CompletionStatus 2 5"), c.queries);
        EXPECT_EQ(static_cast<int>(m_services.CallsStartingWith("SetFramePresented").size()),
                  c.framesPresented);
        EXPECT_TRUE(Posted(player).empty());
        // The next frame goes on as usual.
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
        // The script has run out, so this frame gets its picture from a single query.
        EXPECT_EQ(Count("CompletionStatus 2 5"), c.queries + 1);
    }
}

TEST_F(VideoPlayerTest, WithoutASampleTheFadeAndTheEndComeOnce) {
    CVideoPlayer player;
    m_script.openResult = E_FAIL;
    ASSERT_FALSE(Open(player, 0, -1, 640, 480));
    for (int i = 0; i < 3; ++i)
        player.Draw(&CDirectDrawWindow::BackBuffer, false);
    // Draw runs three times, yet the fade and the message come once. Play was not called, so this
    // end comes from Draw itself.
    EXPECT_EQ(m_services.CallsStartingWith("StartFade"), std::vector<std::string>{"StartFade 1 -1 4"});
    EXPECT_EQ(Posted(player), std::vector<WPARAM>{CVideoPlayer::kEnded});
}

TEST_F(VideoPlayerTest, SubtitlesShowInTheLowerBarAtTheStreamTime) {
    std::string text = m_dir / "CINE02.TXT";
    std::string timing = m_dir / "CINE02.SYN";
    // Start and end are in seconds: "Bonjour" from 1 to 2 and the two-line subtitle from 3 to 4,
    // with a gap between them.
    ASSERT_TRUE(WriteSubtitlePair(text, timing, {{1, 2, {"Bonjour"}}, {3, 4, {"Deux", "lignes"}}}));
    CVideoPlayer player;
    // Before Open the sizes are unknown, so there is no bar to place the text in.
    EXPECT_FALSE(player.CreateSubtitles(text.c_str(), timing.c_str()));
    ASSERT_TRUE(Open(player, 0, -1, 640, 480));
    ASSERT_TRUE(player.CreateSubtitles(text.c_str(), timing.c_str()));
    EXPECT_EQ(m_services.CallsStartingWith("TextItem Create"),
              std::vector<std::string>{"TextItem Create SubTitle  0 FFFFFFFF 0 420 2 2 640 60"});

    // 1.5 s, inside the first subtitle. The next frames are at 3.5 s, in the second, and at 2.5 s,
    // back in the gap.
    m_script.time = 15'000'000;
    player.Draw(&CDirectDrawWindow::BackBuffer, false);
    m_script.time = 35'000'000;
    // The locked flag must reach the text item, which records it as "Draw 1".
    player.Draw(&CDirectDrawWindow::BackBuffer, true);
    m_script.time = 25'000'000;
    player.Draw(&CDirectDrawWindow::BackBuffer, false);
    // Lines are joined with a carriage return and line feed. In the gap the text becomes a single
    // space and the item is still drawn.
    std::vector<std::string> shown = {
        "TextItem SetText Bonjour", "TextItem Draw 0",    "TextItem SetText Deux\r\nlignes",
        "TextItem Draw 1",          "TextItem SetText  ", "TextItem Draw 0"};
    EXPECT_EQ(m_services.CallsStartingWith("TextItem "),
              (std::vector<std::string>{"TextItem Create SubTitle  0 FFFFFFFF 0 420 2 2 640 60", shown[0],
                                        shown[1], shown[2], shown[3], shown[4], shown[5]}));

    // Subtitles made again replace the old ones; destroying the player frees them.
    ASSERT_TRUE(player.CreateSubtitles(text.c_str(), timing.c_str()));
    // The second creation deleted the first item, and Destroy below deletes the second: one
    // deletion for each item made.
    EXPECT_EQ(m_services.CallsStartingWith("TextItem Delete").size(), 1u);
    player.Destroy();
    EXPECT_EQ(m_services.CallsStartingWith("TextItem Delete").size(), 2u);
}

TEST_F(VideoPlayerTest, SubtitlesNeedAnInterfaceAndAreHiddenWithTheBars) {
    std::string text = m_dir / "S.TXT";
    std::string timing = m_dir / "S.SYN";
    // Runs from 0 to 9 s, so the scripted time 0 falls inside it and the text would show if the
    // bars were on.
    ASSERT_TRUE(WriteSubtitlePair(text, timing, {{0, 9, {"Bonjour"}}}));
    CVideoPlayer player;
    ASSERT_TRUE(Open(player, 0, -1, 640, 480, false));
    // The services now offer no text item, so creation must fail even though both files are good.
    m_services.hasTextItems = false;
    EXPECT_FALSE(player.CreateSubtitles(text.c_str(), timing.c_str()));
    m_services.hasTextItems = true;
    ASSERT_TRUE(player.CreateSubtitles(text.c_str(), timing.c_str()));
    player.Draw(&CDirectDrawWindow::BackBuffer, false);
    EXPECT_TRUE(m_services.CallsStartingWith("TextItem SetText").empty());
    EXPECT_TRUE(BlackRows().empty());
    // The timing file exists but the text file does not; one of the pair is not enough.
    EXPECT_FALSE(player.CreateSubtitles((m_dir / "none.TXT").c_str(), timing.c_str()));
}

TEST_F(VideoPlayerTest, TimeSeekAndReleaseGoThroughTheStream) {
    CVideoPlayer player;
    EXPECT_EQ(player.GetTime(), 0u);
    EXPECT_FALSE(player.Seek(10));
    ASSERT_TRUE(Open(player, 0, -1, 640, 480));
    // Needs more than 32 bits. GetTime keeps the low half, so its result starts again from 0 about
    // every 429 seconds (2^32 units of 100 ns).
    m_script.time = 0x1'2345'6789LL;
    EXPECT_EQ(player.GetTime(), 0x2345'6789u);
    m_script.calls.clear();
    EXPECT_TRUE(player.Seek(30'000'000));
    // The order matters: the stream is stopped before it moves and runs again afterwards.
    EXPECT_EQ(m_script.calls, (std::vector<std::string>{"Stop", "Seek 30000000", "Run"}));
    // Opening again releases what the first Open obtained.
    ASSERT_TRUE(Open(player, 0, -1, 640, 480));
    // One stream, one video stream and one sample. Six would mean that the second Open kept the
    // objects of the first.
    EXPECT_EQ(m_script.live, 3);
    player.Destroy();
    EXPECT_EQ(m_script.live, 0);
    EXPECT_FALSE(player.Seek(0));
}

TEST_F(VideoPlayerTest, TheFileNameIsWidenedFromWindows1252) {
    CVideoPlayer player;
    // 0xE9 has the same value in Unicode, but 0x80 is the euro sign, U+20AC. Copying bytes
    // straight into wide characters would pass for the first and fail for the second.
    ASSERT_TRUE(Open(player, 0, -1, 640, 480, true, "D:\\Fmv\\Caf\xE9 \x80.wmv"));
    EXPECT_EQ(m_script.fileName, u"D:\\Fmv\\Caf\u00E9 \u20AC.wmv");
    // 259 characters and the terminator fill 260, the classic Windows path limit; one character
    // more must be refused, not cut short.
    std::string longest(259, 'a');
    EXPECT_TRUE(Open(player, 0, -1, 640, 480, true, longest.c_str()));
    std::string tooLong(260, 'a');
    EXPECT_FALSE(Open(player, 0, -1, 640, 480, true, tooLong.c_str()));
}

} // namespace
