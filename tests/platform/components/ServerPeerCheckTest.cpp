/*
 * Checks that two separate ways of finding which user owns the far end of an accepted TCP
 * connection give the right answer. One test connects from this process, so the owner is its own
 * effective user; the other starts a peer under user 65534. Both take the two addresses from the
 * accepted socket, which stays open until the lookups are done.
 */
#include "platform/components/ServerPeerCheck.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <unistd.h>

#include "tests/platform/components/ChannelTestSupport.h"

namespace tessarin {
namespace {

struct Ends {
    sockaddr_in self{};
    sockaddr_in peer{};
};

// The addresses of an accepted connection, as the server side sees them.
Ends EndsOf(int accepted) {
    Ends ends;
    socklen_t length = sizeof ends.self;
    ::getsockname(accepted, reinterpret_cast<sockaddr*>(&ends.self), &length);
    // getpeername reads length as the room available and getsockname has just overwritten it, so
    // it is set again.
    length = sizeof ends.peer;
    ::getpeername(accepted, reinterpret_cast<sockaddr*>(&ends.peer), &length);
    return ends;
}

TEST(ServerPeerCheck, BothWaysNameTheOwnerOfThePeerSocket) {
    channeltest::Listener listener;
    channeltest::Peer client = channeltest::Peer::Connect(listener.Port());
    ASSERT_TRUE(client.IsOpen());
    const int accepted = listener.AcceptWithin(5000);
    ASSERT_GE(accepted, 0);
    const Ends ends = EndsOf(accepted);

    // The socket looked for is the client's, so its address comes first and the server's second.
    EXPECT_EQ(PeerSocketOwnerBySocketDiag(ends.peer, ends.self), ::geteuid());
    EXPECT_EQ(PeerSocketOwnerByProcNetTcp(ends.peer, ends.self), ::geteuid());
    EXPECT_EQ(PeerSocketOwner(ends.peer, ends.self), ::geteuid());
    EXPECT_TRUE(PeerIsSameUser(accepted));

    // A socket that does not exist has no owner, either way.
    Ends nowhere = ends;
    // Only the port changes. The answer must be nullopt and not 0, because 0 is root's user id.
    nowhere.peer.sin_port = htons(1);
    EXPECT_EQ(PeerSocketOwnerBySocketDiag(nowhere.peer, nowhere.self), std::nullopt);
    EXPECT_EQ(PeerSocketOwnerByProcNetTcp(nowhere.peer, nowhere.self), std::nullopt);
    ::close(accepted);
}

TEST(ServerPeerCheck, BothWaysNameAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a peer under another user needs root; run the tests as root";
    channeltest::TestApplication();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString probe = channeltest::CopyProbeForAnyUser(folder);
    ASSERT_FALSE(probe.isEmpty());

    channeltest::Listener listener;
    QProcess process;
    // setpriv switches user and group before it runs the probe, so the connecting socket belongs
    // to 65534.
    process.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", probe,
                              QString::number(listener.Port())});
    ASSERT_TRUE(process.waitForStarted(5000));
    const int accepted = listener.AcceptWithin(5000);
    ASSERT_GE(accepted, 0);
    const Ends ends = EndsOf(accepted);
    EXPECT_EQ(PeerSocketOwnerBySocketDiag(ends.peer, ends.self), 65534u);
    EXPECT_EQ(PeerSocketOwnerByProcNetTcp(ends.peer, ends.self), 65534u);
    EXPECT_FALSE(PeerIsSameUser(accepted));
    ::close(accepted);
    EXPECT_TRUE(process.waitForFinished(5000));
}

}  // namespace
}  // namespace tessarin
