// The avatar from the QQ avatar service and the background from the random-picture service.

#include <QElapsedTimer>
#include <QTimer>

#include "tests/support/HttpsServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/QtTestSupport.h"
#include "tests/ui/main/LocalHttpService.h"
#include "tests/ui/main/MainWindowFixture.h"
#include "ui/main/ProfileServices.h"

namespace tessarin::testing {
namespace {

// Joins a deployment host and a fixed path so that exactly one slash stands between them: the
// avatar host is given with a trailing slash and the picture host without one, and both expected
// addresses come out alike. A port in the host, as in the profile page's address, is kept.
TEST(ServiceAddresses, AreTheDeploymentsHostsWithTheProgramsPaths) {
    Deployment deployment;
    deployment.profilePageAddress = "https://pages.example:8444";
    deployment.avatarServiceAddress = "http://avatars.example/";
    deployment.pictureServiceAddress = "https://pictures.example";
    EXPECT_EQ(ProfilePageAddress(deployment),
              "https://pages.example:8444/Tessarin/Pages/profile.html");
    EXPECT_EQ(BackgroundPictureAddress(deployment), "https://pictures.example/acg");
    // The QQ number is percent-encoded byte by byte in UTF-8. Letters, digits and the four marks -
    // . _ ~ stay, and "é" becomes its two bytes %C3%A9. In "1 2&s=9#x" the blank, the ampersand,
    // the equals sign and the hash are encoded too, so the text cannot add a parameter or cut the
    // query short.
    const struct {
        const char* qq;
        const char* address;
    } cases[] = {
        {"10000", "http://avatars.example/g?b=qq&nk=10000&s=5"},
        {"", "http://avatars.example/g?b=qq&nk=&s=5"},
        {"1 2&s=9#x", "http://avatars.example/g?b=qq&nk=1%202%26s%3D9%23x&s=5"},
        {"a-._~Z/?", "http://avatars.example/g?b=qq&nk=a-._~Z%2F%3F&s=5"},
        {"é", "http://avatars.example/g?b=qq&nk=%C3%A9&s=5"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvatarRequestAddress(deployment, c.qq), c.address) << c.qq;
}

// Both services point at one local HTTP service, and its request log shows which step of a fetch
// was reached. SetUp writes the addresses before a test calls Load, so the window is built on
// them. The port is checked first because an address without one would make later failures hard to
// read.
class OutsidePicturesTest : public MainWindowFixture {
  protected:
    void SetUp() override {
        ASSERT_GT(service.Port(), 0);
        deployment.avatarServiceAddress = service.Address();
        deployment.pictureServiceAddress = service.Address();
    }

    const Bytes face = ReadPictureFile(":/pictures/avatar.png");
    LocalHttpService service;
};

TEST_F(OutsidePicturesTest, FetchQQAvatarTable) {
    ASSERT_TRUE(Load());
    const Text pictureAddress = service.Address() + "/faces/10000.png";
    const Text reply = R"({"img_url":")" + pictureAddress + R"("})";
    // A fetch takes two steps, the reply that names the picture and then the picture itself. One
    // expected request therefore means the reply was refused and the picture never asked for, and
    // two mean that a failure belongs to the picture. The oversized reply is the good reply
    // followed by 64 KiB of blanks, which is still valid JSON, so its length is the sole ground
    // for refusing it.
    const struct Case {
        const char* name;
        const char* qq;
        int replyStatus;
        Bytes replyBody;
        int pictureStatus;
        bool picture;  // the result is the picture
        int requests;  // the service saw this many
    } cases[] = {
        {"img_url names the picture", "10000", 200, reply, 200, true, 2},
        {"a user without a QQ number", "", 200, reply, 200, true, 2},
        {"no img_url", "10000", 200, R"({"url":"x"})", 200, false, 1},
        {"an empty img_url", "10000", 200, R"({"img_url":""})", 200, false, 1},
        {"a reply that is not JSON", "10000", 200, "img_url=" + pictureAddress, 200, false, 1},
        {"the avatar service fails", "10000", 500, reply, 200, false, 1},
        {"the picture fails", "10000", 200, reply, 500, false, 2},
        {"the picture is not there", "10000", 200, reply, 404, false, 2},
        {"a reply past 64 KiB", "10000", 200, reply + Bytes(64 * 1024, ' '), 200, false, 1},
        {"a picture past 16 MiB", "10000", 200, reply, 200, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service.Answer("/g", c.replyStatus, c.replyBody);
        // The table holds no picture bodies, so the oversized one is made here. It is one byte
        // past the limit and comes with status 200, so the status cannot be what stops it.
        const bool huge = Text(c.name) == "a picture past 16 MiB";
        service.Answer("/faces/10000.png", c.pictureStatus,
                       huge ? Bytes(16 * 1024 * 1024 + 1, 'x') : face);
        // The service's request list grows across the cases, so each case counts from where the
        // previous one stopped.
        const std::size_t before = service.Requests().size();
        LogCapture log;
        EXPECT_EQ(main->FetchQQAvatar(c.qq), c.picture ? face : Bytes());
        // A failure is told, with its reason, on the log.
        EXPECT_EQ(log.LinesWith({"no picture", "avatar"}).size(), c.picture ? 0u : 1u);
        const std::vector<Text> requests = service.Requests();
        ASSERT_EQ(requests.size() - before, static_cast<std::size_t>(c.requests));
        // The number is compared unescaped, which works because the table holds plain digits or
        // nothing. An empty number is still sent, as "nk=" without a value.
        EXPECT_EQ(requests[before], Text("/g?b=qq&nk=") + c.qq + "&s=5");
        if (c.requests == 2) {
            EXPECT_EQ(requests[before + 1], "/faces/10000.png");
        }
    }
}

// The avatar address is held without a reply, so the fetch can end only by its own time limit, and
// it then gives empty bytes like other failures.
TEST_F(OutsidePicturesTest, AServiceThatNeverAnswersHoldsTheWindowOnlyForItsTimeLimit) {
    ASSERT_TRUE(Load());
    service.Hold("/g");
    // The window's events go on while the avatar is awaited.
    int turns = 0;
    // This timer belongs to the calling thread, so it can fire during the fetch only if the fetch
    // turns an event loop. At 10 ms a turn, 5 s leave room for about 500 turns, so asking for more
    // than 10 still holds on a slow machine.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++turns; });
    timer.start(10);
    QElapsedTimer elapsed;
    elapsed.start();
    EXPECT_EQ(main->FetchQQAvatar("10000"), Bytes());
    // The whole request is allowed 5 s; a stalled one was allowed a minute before.
    EXPECT_LT(elapsed.elapsed(), 20000);
    EXPECT_GT(turns, 10);
    // One request in total: a timed-out fetch is not tried again, and no picture is asked for.
    EXPECT_EQ(service.Requests().size(), 1u);
}

TEST_F(OutsidePicturesTest, TheBackgroundIsSetOnTheUserInterfaceThread) {
    HttpsTestServer server;
    ASSERT_TRUE(server.Start());
    const Bytes picture = ReadPictureFile(":/pictures/login-background.jpg");
    ASSERT_TRUE(server.PutFile("/acg", picture));
    deployment.pictureServiceAddress = server.BaseUrl().substr(0, server.BaseUrl().size() - 1);
    // The address and the CA file have to be in the deployment before Load, since the window takes
    // the CA file when it loads.
    deployment.extraCaFile = server.CaFile();
    ASSERT_TRUE(Load());
    const Bytes stored = Control("PictureEX_Background").GetText("Picture");
    // The two pictures must differ, or the later comparisons could not tell a waiting picture from
    // one already set.
    ASSERT_NE(stored, picture);

    Control("ButtonEX_2").Resolve()->Raise("Click", 0);
    // The download ends on its thread, without this thread's event loop turning, and the
    // picture waits for that loop.
    QElapsedTimer elapsed;
    elapsed.start();
    while (main->BackgroundLoadsRunning() > 0 && elapsed.elapsed() < 20000)
        QThread::msleep(1);
    // The count falls to zero when the downloads end, not when the picture is set. Code that waits
    // for the count alone must still let the event loop turn before it looks at the control.
    ASSERT_EQ(main->BackgroundLoadsRunning(), 0);
    EXPECT_EQ(Control("PictureEX_Background").GetText("Picture"), stored);
    // This wait turns the event loop, and the picture is set then.
    EXPECT_TRUE(
        WaitUntil([&] { return Control("PictureEX_Background").GetText("Picture") == picture; }));
    EXPECT_EQ(server.RequestCount("/acg"), 1);
}

// A small JPEG whose frame header claims a picture of side x side pixels.
Bytes JpegClaiming(int side) {
    Bytes jpeg = ReadPictureFile(":/pictures/login-background.jpg");
    // FF C0 is the JPEG marker of a baseline frame header. Without it the function returns empty
    // bytes, which the calling test refuses before it uses them.
    const std::size_t frame = jpeg.find("\xff\xc0");
    if (frame == Bytes::npos)
        return {};
    // After the two marker bytes come two of length and one of sample precision, so the height
    // starts at offset 5 and the width at offset 7. Both are big-endian 16-bit numbers: 6000 is
    // 0x1770 and is written as 0x17, 0x70.
    for (std::size_t at : {frame + 5, frame + 7}) {
        jpeg[at] = static_cast<char>(side >> 8);
        jpeg[at + 1] = static_cast<char>(side & 0xff);
    }
    return jpeg;
}

TEST_F(OutsidePicturesTest, AHugeOrHostileBackgroundGivesAnEmptyPictureAndTheWindowGoesOn) {
    ASSERT_TRUE(Load());
    // The size limit acts on the download, so the long body leaves an empty text. The other two
    // bodies arrive whole and are stored as they came, although the box can show neither. A
    // picture of 6000 x 6000 pixels at 4 bytes each needs 144,000,000 bytes once decoded, however
    // small its file is.
    const struct {
        const char* name;
        Bytes body;
        Bytes stored;  // what the picture box then holds
    } cases[] = {
        {"a body past 16 MiB", Bytes(16 * 1024 * 1024 + 1, 'x'), ""},
        {"a picture that would decode to 144 MB", JpegClaiming(6000), JpegClaiming(6000)},
        {"bytes that are no picture", "<html>busy</html>", "<html>busy</html>"},
    };
    auto* box = Widget<PictureEx>("PictureEX_Background");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.body.empty());
        service.Answer("/acg", 200, c.body);
        // Each case starts from a picture the box can show, so that the later loss of the picture
        // is a change made by this download.
        Control("PictureEX_Background")
            .SetText("Picture", ReadPictureFile(":/pictures/main-background.jpg"));
        ASSERT_TRUE(box->ShowsPicture());
        Control("ButtonEX_2").Resolve()->Raise("Click", 0);
        ASSERT_TRUE(WaitUntil([&] { return main->BackgroundLoadsRunning() == 0; }, 40000));
        EXPECT_TRUE(WaitUntil([&] { return !box->ShowsPicture(); }));
        EXPECT_EQ(Control("PictureEX_Background").GetText("Picture"), c.stored);
    }
}

TEST_F(OutsidePicturesTest, PicturesThatArriveAfterTheWindowHasGoneTouchNothing) {
    const Bytes picture = ReadPictureFile(":/pictures/login-background.jpg");
    service.Answer("/acg", 200, picture);
    const struct {
        const char* name;
        bool windowObjectGoes;  // the main window's object goes as well as the window
    } cases[] = {{"the window closed and unloaded", false}, {"the whole main window gone", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Release at the end of a round lets the held requests go, so the hold is set again for
        // each case.
        service.Hold("/acg");
        ASSERT_TRUE(Load());
        const Bytes stored = Control("PictureEX_Background").GetText("Picture");
        Show();
        for (int click = 0; click < 5; ++click)
            Control("ButtonEX_2").Resolve()->Raise("Click", 0);
        // All five requests must have reached the service before the window goes, or some
        // downloads might start after it and the test would miss the case it is for.
        ASSERT_TRUE(WaitUntil([&] { return service.Waiting() == 5; }, 10000));
        // Leaving while the five run.
        EXPECT_TRUE(main->Brisola_QueryClose());
        windows.UnloadWindow(kMainWindowName);
        // Objects given to deleteLater would otherwise stay until an event loop runs. Deleting
        // them here makes the old window really gone before the new one takes its name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.windowObjectGoes)
            main.reset();
        // A new window under the same name, which the old downloads must not reach.
        ASSERT_TRUE(Load());
        service.Release();
        ASSERT_TRUE(WaitUntil([&] { return service.Idle(); }, 20000));
        // Only an object that still exists can be asked for the count of its old downloads. Posted
        // events are then delivered by hand, so a picture still in the queue would show itself
        // before the comparison below.
        if (!c.windowObjectGoes) {
            ASSERT_TRUE(WaitUntil([&] { return main->BackgroundLoadsRunning() == 0; }));
            QCoreApplication::sendPostedEvents();
        }
        EXPECT_EQ(Control("PictureEX_Background").GetText("Picture"), stored);
        windows.UnloadWindow(kMainWindowName);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Each of the two rounds asks to close once and unloads twice, so the unloads are not counted
    // one by one.
    EXPECT_EQ(leaves, 2);
}

}  // namespace
}  // namespace tessarin::testing
