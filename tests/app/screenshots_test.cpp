// Screenshots and avatar pictures taken from a headless GL device, saved with the image encoders
// and read back by independent tools (file(1) and a zlib-only Python reader); the upload's query.
#include "app/screenshots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_form.h"
#include "app/loading_state.h"
#include "app/main_view_state.h"
#include "app/screenshot_upload.h"
#include "app/app_services.h"
#include "tests/app/app_controller_test_host.h"
#include "tests/app/screenshot_test_host.h"
#include "city/screen.h"
#include "city/world.h"
#include "engine/material.h"
#include "core/settings.h"
#include "events/hl_events_mgr.h"
#include "events/vek_event_mgr.h"
#include "net/login_mgr.h"
#include "net/universe.h"
#include "platform/gdi/gdiplus.h"
#include "platform/ui/answerer.h"
#include "tests/platform/d3d8/gl_fixture.h"
#include "tests/platform/d3d8/run_process.h"
#include "tests/support/test_support.h"

namespace {

using namespace d3d8gltest;

// The expected numbers further down follow from this size, so a change here means reworking the
// texts looked for in the output of file(1) and the avatar test's 117 columns and 405 rows.
constexpr UINT kWidth = 960;
constexpr UINT kHeight = 480;
constexpr int kLogoW = 20;
constexpr int kLogoH = 10;

// The fields stand in the order the reader prints them: blue, green, red, alpha. They are int so
// that the stream parses them as numbers; an 8-bit type would take single characters.
struct Pixel {
  int b = 0, g = 0, r = 0, a = 0;
};

// The points of a picture as the independent reader sees them.
struct ReadPicture {
  // Both stay 0 when the reader's output can't be parsed, so the size checks in the tests fail
  // too.
  int width = 0;
  int height = 0;
  std::map<std::pair<int, int>, Pixel> pixels;
  // Only points passed to ReadIndependently can be looked up. Asking for another one fails the
  // test but still returns a zero pixel, so the remaining checks run.
  Pixel At(int x, int y) const {
    const auto it = pixels.find({x, y});
    EXPECT_NE(it, pixels.end()) << x << "," << y << " was not read";
    return it == pixels.end() ? Pixel{} : it->second;
  }
};

// Passes the points to the script as "x,y" arguments and parses what it prints: width and height
// first, then one b,g,r,a group for each point in the order given. A failed run is recorded as a
// failure without stopping the test, and the pixels then come back as zeros.
ReadPicture ReadIndependently(const std::filesystem::path& file, const std::vector<std::pair<int, int>>& points) {
  const std::string script = (vektest::SourceDir() / "tests/platform/image/image_check.py").string();
  std::vector<std::string> args = {"python3", script, file.string()};
  for (const auto& [x, y] : points) args.push_back(std::to_string(x) + "," + std::to_string(y));
  const Finished read = RunProcess(args, {}, {});
  EXPECT_EQ(read.status, 0) << read.output.substr(0, 400);
  ReadPicture picture;
  std::istringstream lines(read.output);
  lines >> picture.width >> picture.height;
  char comma = 0;
  for (const auto& point : points) {
    // The entry is made before parsing, so a requested point is found by At even if the output is
    // too short.
    Pixel& p = picture.pixels[point];
    lines >> p.b >> comma >> p.g >> comma >> p.r >> comma >> p.a;
  }
  return picture;
}

// With -b the answer leaves out the file name, so a match can't come from the name itself.
std::string FileSays(const std::filesystem::path& file) { return RunProcess({"file", "-b", file.string()}, {}, {}).output; }


class ScreenshotTest : public GlDeviceTest {
protected:
  void SetUp() override {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    UseSoftwareRasterizer();
    // The factory has to be in place before Direct3DCreate8, so that the device is built on the
    // headless surface.
    plat::d3d8::SetBackendFactory(plat::d3d8::GlBackendFactory(plat::d3d8::GlSurface::Headless));
    d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    pp = SmallParameters(kWidth, kHeight);
    pp.BackBufferFormat = targetFormat;
    ASSERT_EQ(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED, &pp, &device),
              D3D_OK);
    // White, with a red block over the upper left quarter.
    BeginFrame(0xFFFFFFFF);
    // The block covers columns 0 to 479 and rows 0 to 239. Having one coloured corner lets the
    // tests notice a flipped or shifted picture.
    DrawRect(0, 0, kWidth / 2.0f, kHeight / 2.0f, 0.5f, 0xFFFF0000);
    EndFrame();

    auto logo = std::make_shared<Gdiplus::Bitmap>(kLogoW, kLogoH, Gdiplus::PixelFormat32bppARGB);
    // Opaque green appears nowhere in the view, so a green pixel in a saved file can only come
    // from the logo.
    Gdiplus::Graphics(logo.get()).Clear(Gdiplus::Color(255, 0, 255, 0));
    calls.device = device;
    calls.logo = logo;
    // With groups reported as shown, a capture that hides them leaves "groups off" in the log,
    // which the tests look for or count.
    calls.groupsShown = true;
  }

  void TearDown() override {
    // The hidden list is set through a global function, so it is emptied here to keep one test's
    // choice from reaching the next.
    plat::gdi::SetHiddenEncodersForTest({});
    GlDeviceTest::TearDown();
    Gdiplus::GdiplusShutdown(token);
  }

  CString PathOf(const std::string& name) { return CString((dir / name).wstring()); }

  ULONG_PTR token = 0;
  vektest::TempDir dir;
  // This is the shared host, not a copy: what a test sets here is what the capture code gets as
  // answers, and the calls it makes land in this log.
  vektest::ScreenshotTestHost& calls = vektest::TestScreenshotHost();
  CViewCapture capture;
};

TEST_F(ScreenshotTest, EachAcceptedEndingIsWrittenAtTheCaptureSizeWithTheLogo) {
  // file(1) words its answer differently for each format: JPEG sizes come without spaces, PNG and
  // BMP sizes with them. "shot.JPG" checks that the ending is matched without regard to case.
  const struct {
    const char* name;
    const char* fileType;
  } cases[] = {{"shot.png", "PNG image data, 960 x 480"},
               {"shot.bmp", "960 x 480"},
               {"shot.jpg", "960x480"},
               {"shot.JPG", "960x480"},
               {"shot.jpeg", "960x480"}};
  for (const auto& c : cases) {
    const CString path = PathOf(c.name);
    // The four zeros name no region, and the file comes out at the full 960 x 480.
    ASSERT_TRUE(capture.SaveScreenshot(0, 0, 0, 0, &path, 80, true, true)) << c.name;
    EXPECT_TRUE(capture.ScreenshotSaved());
    EXPECT_EQ(capture.Capture(), nullptr) << "the capture is released after the save";
    const std::string says = FileSays(dir / c.name);
    EXPECT_NE(says.find(c.fileType), std::string::npos) << c.name << ": " << says;
  }
  // Only the lossless formats are compared pixel by pixel; JPEG compression may shift colours, so
  // exact values would not hold.
  for (const char* name : {"shot.png", "shot.bmp"}) {
    // The logo's last pixel is 10 px from the right and bottom edges; beyond it the view shows.
    const int w = kWidth, h = kHeight;
    // The 20 x 10 logo sits 10 px from the edges, so it covers columns 930 to 949 and rows 460 to
    // 469. The points are its last pixel (949,469), its first (930,460), and the diagonal
    // neighbours just outside, (950,470) and (929,459).
    const std::pair<int, int> logoCorner{w - 11, h - 11}, logoStart{w - 10 - kLogoW, h - 10 - kLogoH},
        beyond{w - 10, h - 10}, before{w - 11 - kLogoW, h - 11 - kLogoH}, inRed{10, 10};
    const ReadPicture picture = ReadIndependently(dir / name, {logoCorner, logoStart, beyond, before, inRed});
    ASSERT_EQ(picture.width, int(kWidth)) << name;
    ASSERT_EQ(picture.height, int(kHeight)) << name;
    for (const auto& [x, y] : {logoCorner, logoStart}) {
      const Pixel p = picture.At(x, y);
      EXPECT_TRUE(p.g == 255 && p.r == 0 && p.b == 0) << name;
    }
    for (const auto& [x, y] : {beyond, before}) {
      const Pixel p = picture.At(x, y);
      EXPECT_TRUE(p.r == 255 && p.g == 255 && p.b == 255) << name;
    }
    // White and green look the same with red and blue swapped, so this pixel is the one that
    // proves the channel order. It would also be white if the picture were upside down.
    const Pixel red = picture.At(inRed.first, inRed.second);
    EXPECT_TRUE(red.r == 255 && red.g == 0 && red.b == 0 && red.a == 255) << name;
  }
}

TEST_F(ScreenshotTest, AnUnknownEndingSavesNothingAndTheCallsPairUp) {
  const CString path = PathOf("shot.gif");
  calls.buddiesShown = true;
  EXPECT_FALSE(capture.SaveScreenshot(0, 0, 0, 0, &path, 80, true, true));
  EXPECT_FALSE(std::filesystem::exists(dir / "shot.gif"));
  // This is true although SaveScreenshot returned false, so it doesn't tell whether a file was
  // written.
  EXPECT_TRUE(capture.ScreenshotSaved());
  // The overlays are hidden, a frame is drawn without them, then they are put back and a second
  // frame drawn. The focus goes off before all of that and returns last, even though the save
  // fails.
  const std::vector<std::string> expected = {"menu 2",     "focus off",  "groups off", "buddies off", "buttons off",
                                             "render",     "groups on",  "buddies on", "buttons on",  "render",
                                             "focus on"};
  EXPECT_EQ(calls.log, expected);
}

TEST_F(ScreenshotTest, QualityZeroKeepsTheEncodersDefault) {
  const CString path = PathOf("q0.jpg");
  ASSERT_TRUE(capture.SaveScreenshot(0, 0, 0, 0, &path, 0, false, false));
  // SaveScreenshot released its capture, so a new one is taken of the same unchanged view to be
  // saved directly, without encoder parameters.
  ASSERT_TRUE(capture.CaptureView(false, false));
  const std::wstring plain = (dir / "plain.jpg").wstring();
  ASSERT_EQ(capture.Capture()->Save(plain.c_str(), &Gdiplus::CLSID_VekJpegEncoder), Gdiplus::Ok);
  const auto bytes = [](const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // Equal bytes show that quality 0 is not passed on as the lowest quality.
  EXPECT_EQ(bytes(dir / "q0.jpg"), bytes(dir / "plain.jpg"));
  const CString low = PathOf("q5.jpg");
  ASSERT_TRUE(capture.SaveScreenshot(0, 0, 0, 0, &low, 5, false, false));
  // A quality of 5 must give a smaller file; otherwise the comparison above would also pass if the
  // number were ignored altogether.
  EXPECT_LT(std::filesystem::file_size(dir / "q5.jpg"), std::filesystem::file_size(dir / "q0.jpg"));
}

TEST_F(ScreenshotTest, TheAvatarPictureKeepsItsSizeTransparentWhereTheCaptureEnds) {
  const CString path = PathOf("avatar.png");
  ASSERT_TRUE(capture.SaveAvatarPicture(path, 80));
  EXPECT_EQ(calls.log.front(), "arrows off");
  EXPECT_EQ(calls.log.back(), "arrows on");
  // (116,404) is the last captured pixel. (117,0) is one column too far, (0,405) one row too far,
  // and (142,444) lies past both limits.
  const ReadPicture picture =
      ReadIndependently(dir / "avatar.png", {{116, 404}, {117, 0}, {0, 405}, {142, 444}, {0, 0}});
  ASSERT_EQ(picture.width, CViewCapture::kAvatarWidth);
  ASSERT_EQ(picture.height, CViewCapture::kAvatarHeight);
  // The capture covers 960 - 843 = 117 columns and 480 - 75 = 405 rows.
  EXPECT_EQ(picture.At(116, 404).a, 255);
  // A red value of 255 rules out the green logo, whose red is 0.
  EXPECT_EQ(picture.At(116, 404).r, 255) << "white view, no logo";
  EXPECT_EQ(picture.At(117, 0).a, 0);
  EXPECT_EQ(picture.At(0, 405).a, 0);
  EXPECT_EQ(picture.At(142, 444).a, 0);
  // Rows 75..239 of the left half are red, but the region starts at column 843: all white.
  EXPECT_EQ(picture.At(0, 0).g, 255);
}

TEST_F(ScreenshotTest, TheDialogOffersWhatTheEncodersHave) {
  calls.dialogOk = false;
  // A null path makes SaveScreenshot ask the host for one.
  EXPECT_FALSE(capture.SaveScreenshot(0, 0, 0, 0, nullptr, 80, false, false));
  // Each encoder adds a label and a pattern, and a double bar ends the list. The default extension
  // and file name follow the first entry, so hiding the JPEG encoder below moves them to bmp.
  EXPECT_EQ(calls.filter, L"Screen shot (*.jpg)|*.jpg|Screen shot (*.bmp)|*.bmp|Screen shot (*.png)|*.png||");
  EXPECT_EQ(calls.extension, L"jpg");
  EXPECT_EQ(calls.fileName, L"*.jpg");
  EXPECT_EQ(calls.log.back(), "focus on") << "a cancelled dialog gives the focus back";

  plat::gdi::SetHiddenEncodersForTest({L"image/jpeg"});
  calls.dialogOk = true;
  calls.dialogPath = PathOf("picked.bmp");
  EXPECT_TRUE(capture.SaveScreenshot(0, 0, 0, 0, nullptr, 80, false, false));
  EXPECT_EQ(calls.filter, L"Screen shot (*.bmp)|*.bmp|Screen shot (*.png)|*.png||");
  EXPECT_EQ(calls.extension, L"bmp");
  EXPECT_NE(FileSays(dir / "picked.bmp").find("960 x 480"), std::string::npos);
  // A picked ".jpg" has no encoder now.
  calls.dialogPath = PathOf("picked.jpg");
  // The dialog is accepted here, but the picked ending has to match an installed encoder, so the
  // save fails and no file appears.
  EXPECT_FALSE(capture.SaveScreenshot(0, 0, 0, 0, nullptr, 80, false, false));
  EXPECT_FALSE(std::filesystem::exists(dir / "picked.jpg"));

  plat::gdi::SetHiddenEncodersForTest({L"image/jpeg", L"image/bmp", L"image/png"});
  CString filter, extension, fileName;
  EXPECT_FALSE(ScreenshotDialogFilter(InstalledScreenshotEncoders(), filter, extension, fileName));
  // dialogOk is still true, so this fails because there is no encoder left to offer and not
  // because of a cancelled dialog.
  EXPECT_FALSE(capture.SaveScreenshot(0, 0, 0, 0, nullptr, 80, false, false));
}

TEST_F(ScreenshotTest, DarkeningShadesTheWholeCapture) {
  capture.DarkenCapture();  // nothing to darken yet
  ASSERT_TRUE(capture.CaptureView(false, false));
  EXPECT_TRUE(calls.log.empty()) << "nothing hidden, nothing re-rendered";
  capture.DarkenCapture();
  Gdiplus::Color white, red;
  // Opposite corners are read, one white and one red, to show that the shade reaches the whole
  // picture.
  ASSERT_EQ(capture.Capture()->GetPixel(kWidth - 1, kHeight - 1, &white), Gdiplus::Ok);
  ASSERT_EQ(capture.Capture()->GetPixel(0, 0, &red), Gdiplus::Ok);
  // A full channel drops from 255 to about 100, with 1 allowed for rounding, while a channel at 0
  // stays 0 and alpha stays 255.
  EXPECT_NEAR(white.GetR(), 100, 1);
  EXPECT_NEAR(white.GetB(), 100, 1);
  EXPECT_NEAR(red.GetR(), 100, 1);
  EXPECT_EQ(red.GetG(), 0);
  EXPECT_EQ(white.GetA(), 255);
}

TEST(ScreenshotUploadTest, FormatsPathsAndQueries) {
  // Only jpg, png and bmp are accepted, in either case, and any other text falls back to jpg, even
  // "jpeg" or "png " with its trailing space. The result becomes a file ending, so text such as
  // "../../x" never gets into the path.
  const struct {
    const wchar_t* server;
    const wchar_t* format;
  } formats[] = {{L"jpg", L"jpg"}, {L"PNG", L"png"}, {L"Bmp", L"bmp"}, {L"", L"jpg"},
                 {L"gif", L"jpg"}, {L"../../x", L"jpg"}, {L"jpeg", L"jpg"}, {L"png ", L"jpg"}};
  for (const auto& f : formats) EXPECT_EQ(UploadImageFormat(CString(f.server)), f.format) << f.server;
  EXPECT_EQ(UploadFilePath(CString(L"/tmp/cache"), CString(L"../../x")), L"/tmp/cache/post_screenshot.jpg");
  EXPECT_EQ(UploadFilePath(CString(L"/tmp/cache/"), CString(L"PNG")), L"/tmp/cache/post_screenshot.png");

  // Type 0 gives a screenshot query with the city, type 1 an avatar query with the room address
  // instead. Values are escaped byte by byte as UTF-8, letters included: "a" becomes %61 and
  // U+00E9 becomes %c3%a9.
  EXPECT_EQ(BuildUploadQuery(0, 7, CString(), CString(L"a@b.c"), CString(L"p\u00e9")),
            L"?type=screenshot;cityid=7;browserversion=391100;email=%61%40%62%2e%63;pass=%70%c3%a9");
  EXPECT_EQ(BuildUploadQuery(1, 7, CString(L"http://r/x y"), CString(L"e"), CString(L"p")),
            L"?type=avatar;room_url=%68%74%74%70%3a%2f%2f%72%2f%78%20%79;browserversion=391100;email=%65;pass=%70");
  // Without an email or a password there is no query, and an empty query in turn gives an empty
  // address, as the last check shows.
  EXPECT_EQ(BuildUploadQuery(0, 7, CString(), CString(), CString(L"p")), L"");
  EXPECT_EQ(BuildUploadQuery(0, 7, CString(), CString(L"e"), CString()), L"");

  const CString query(L"?type=screenshot;cityid=7");
  EXPECT_EQ(UploadRequestAddress(CString(L"https://up.example/u"), query), L"https://up.example/u?type=screenshot;cityid=7");
  // Plain http is accepted for the loopback address, which the upload test below relies on.
  EXPECT_EQ(UploadRequestAddress(CString(L"http://127.0.0.1:9/u"), query), L"http://127.0.0.1:9/u?type=screenshot;cityid=7");
  EXPECT_EQ(UploadRequestAddress(CString(L"http://up.example/u"), query), L"") << "plain http sends nothing";
  EXPECT_EQ(UploadRequestAddress(CString(L"https://up.example/u"), CString()), L"");
}

TEST_F(ScreenshotTest, AnUploadSavesTheFrameAndSendsItOnlyToASecureAddress) {
  InCity = true;
  GetLoadingState() = CLoadingState();  // no city pending or loaded before: the query's city is 0
  CVekSettings::GetInstance()->SetText(VS_CachePath, PathOf(""));
  CLoginMgr::GetInstance()->SetEmail(L"a@b.c");
  CLoginMgr::GetInstance()->SetPassword(L"pw");
  // A reference to the shared parameters, so the later changes of UploadURL take effect for the
  // view that already exists.
  Vekra::CImageUploadUniParams& params = CUniverse::GetInstance()->GetImageUploadParams();
  params.SetParamByName(L"UploadURL", L"http://127.0.0.1:9/u");
  params.SetParamByName(L"ScreenshotFormat", L"PNG");
  struct Post {
    CString address, file;
    int timeoutMs;
  };
  std::vector<Post> posts;
  int progress = 0;
  bool createScreen = false;
  AppUploadServices upload;
  upload.postScreenshot = [&](const CString& address, const CString& file, int timeoutMs) {
    posts.push_back({address, file, timeoutMs});
    // The returned number is the request that showProgress is given, checked below as 42.
    return 42;
  };
  upload.showProgress = [&](int request) { progress = request; };
  upload.avatarCreateScreenOpen = [&] { return createScreen; };
  SetAppUploadServices(upload);
  // The answerer records message boxes, so the test can read their text and caption.
  auto answerer = std::make_shared<plat::ScriptedAnswerer>();
  plat::ScopedAnswerer scope(answerer);
  {
    CAppForm view;
    view.DoPostScreenShotNow(0);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].address, L"http://127.0.0.1:9/u?type=screenshot;cityid=0;browserversion=391100;email=%61%40%62%2e%63;pass=%70%77");
    EXPECT_EQ(posts[0].file, PathOf("post_screenshot.png"));
    EXPECT_EQ(posts[0].timeoutMs, 30000);
    EXPECT_EQ(progress, 42);
    EXPECT_NE(FileSays(dir / "post_screenshot.png").find("PNG image data, 960 x 480"), std::string::npos);

    // Outside the avatar create screen a box says where the avatar can be uploaded.
    view.DoPostAvatarNow();
    ASSERT_EQ(answerer->Boxes().size(), 1u);
    EXPECT_EQ(answerer->Boxes()[0].box.text,
              L"You can only upload your avatar image while in the avatar create screen.");
    createScreen = true;
    view.DoPostAvatarNow();
    // Two posts in all, so the refused avatar attempt before this one sent nothing.
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(posts[1].address.Find(L"?type=avatar;"), -1);

    // Plain http would carry the password in the clear: nothing is sent.
    params.SetParamByName(L"UploadURL", L"http://up.example/u");
    view.DoPostScreenShotNow(0);
    EXPECT_EQ(posts.size(), 2u);
    ASSERT_EQ(answerer->Boxes().size(), 2u);
    EXPECT_EQ(answerer->Boxes()[1].box.caption, L"Vek Error");
    // Nothing during a load or outside a city.
    params.SetParamByName(L"UploadURL", L"https://up.example/u");
    InCity = false;
    view.DoPostScreenShotNow(0);
    EXPECT_EQ(posts.size(), 2u);
  }
  // The callbacks hold references to this test's local variables, so they must be removed before
  // it returns.
  SetAppUploadServices({});
  CLoginMgr::GetInstance()->SetEmail(L"");
  CLoginMgr::GetInstance()->SetPassword(L"");
  CUniverse::DestroyInstance();
  Vekra::CVekEventMgr::DestroyInstance();
  Vekra::CHLEventsMgr::DestroyInstance();
  InCity = false;
}

TEST(ScreenshotUploadTest, TheCommandsAskOnceWhileARequestIsQueued) {
  InCity = false;
  DoPostScreenShot();
  EXPECT_EQ(Vekra::GetHLEventQueuedCount(Vekra::HLE_Int_PostScreenShot), 0);
  InCity = true;
  DoPostScreenShot();
  // The repeated call finds the first request still queued and adds nothing. Screenshots and
  // avatars are counted separately, so one kind doesn't block the other.
  DoPostScreenShot();
  DoPostAvatar();
  DoPostAvatar();
  EXPECT_EQ(Vekra::GetHLEventQueuedCount(Vekra::HLE_Int_PostScreenShot), 1);
  EXPECT_EQ(Vekra::GetHLEventQueuedCount(Vekra::HLE_Int_PostAvatarImage), 1);
  Vekra::CHLEventsMgr::DestroyInstance();
  InCity = false;
}

// A view whose device is the fixture's.
class DeviceForm : public CAppForm {
public:
  // The pointer is only borrowed; no reference is added.
  void Use(IDirect3DDevice8* device) { m_pd3dDevice = device; }
  // This runs before the destructor of CAppForm, which then finds no device and leaves the
  // fixture's alone.
  ~DeviceForm() override { m_pd3dDevice = nullptr; }
};

TEST_F(ScreenshotTest, FramesAreDrawnAtOnceOnlyWithADeviceAndTheSelectionOpensOverADarkenedStill) {
  SetTextureTempFolder(PathOf("textures").GetString());
  C3DWorld::GetInstance();
  // Static, so that the render callback can use it without a capture; changing it later decides
  // what the next frame returns.
  static HRESULT s_render = S_OK;
  static int s_renders = 0;
  s_renders = 0;
  vektest::AppControllerTestHost& controller = vektest::TestAppControllerHost();
  controller.render = [](IDirect3DDevice8*) {
    ++s_renders;
    return s_render;
  };
  static int s_opened = 0;
  AppCommunicationServices communication;
  communication.handle = [](CLOp op, int, int*) {
    // The comparison adds 1 for the avatar selection and 0 for any other operation, which is also
    // reported as not handled.
    s_opened += op == CLOp::OpenAvatarSelection;
    return op == CLOp::OpenAvatarSelection;
  };
  SetAppCommunicationServices(std::move(communication));
  {
    DeviceForm view;
    // Starts as true so that the check after the call proves RenderFrameNow resets it.
    bool lost = true;
    EXPECT_FALSE(view.RenderFrameNow(&lost)) << "no device yet";
    EXPECT_FALSE(lost);
    view.Use(device);
    EXPECT_TRUE(view.RenderFrameNow(&lost));
    EXPECT_EQ(view.FramesDrawn(), 1);
    // A failing render must return false and set lost, unlike the missing device above, which
    // returns false with lost cleared.
    s_render = E_FAIL;
    EXPECT_FALSE(view.RenderFrameNow(&lost));
    EXPECT_TRUE(lost);
    s_render = S_OK;

    // The still goes up once; a second opening keeps it.
    EXPECT_TRUE(view.OpenAvatarSelection());
    C3DScreenCurrent* screen = C3DScreenCurrent::GetInstance();
    EXPECT_TRUE(screen->m_captureShown);
    EXPECT_NE(screen->GetUpperMaterial(), nullptr);
    EXPECT_EQ(view.ViewCapture().Capture(), nullptr) << "the capture is released once shown";
    EXPECT_TRUE(view.OpenAvatarSelection());
    // Both openings reach the handler, but the groups were hidden only once, so the second took no
    // new capture.
    EXPECT_EQ(std::count(calls.log.begin(), calls.log.end(), "groups off"), 1);
    EXPECT_EQ(s_opened, 2);
    screen->Clear();
  }
  // The shared objects are destroyed here, while the device still exists; the fixture's TearDown
  // comes after the test body.
  C3DScreenCurrent::DestroyInstance();
  vektest::TestAppControllerHost().Reset();
  SetAppCommunicationServices({});
  C3DWorld::GetInstance()->GetLineManager().Invalidate();
  C3DWorld::DestroyInstance();
}

}  // namespace
