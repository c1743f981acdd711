// The chip read against the chipsim program over the virtual reader
// driver's TCP protocol, with the test standing in for the driver.
#include "ChipFiles.h"
#include "RFID.h"
#include "VpcdDriver.h"

#include "Clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>

using namespace epassport;
using chipsim::testing::Driver;

namespace {

// A card reached through the driver's link: a link that closed is a card
// that left the field.
class LinkTransport : public CardTransport {
public:
    // Does not own the socket: the Link in the test holds the descriptor and outlives this
    // transport.
    explicit LinkTransport(int fd) : m_fd(fd) {}

    long Transmit(const uint8_t* command, size_t commandLength, uint8_t* answer, size_t answerCapacity,
                  size_t* answerLength) override
    {
        *answerLength = 0;
        chipsim::Bytes reply;
        // A failed write, or no reply in time, counts as the card leaving the field. The link is
        // marked closed for good and every later call fails at once with the same code.
        if (m_closed || !chipsim::WriteMessage(m_fd, chipsim::Bytes(command, command + commandLength))
            || !chipsim::testing::ReadMessageWithin(m_fd, reply)) {
            m_closed = true;
            return 0x80100069;
        }
        // An oversized reply returns its own code without closing the link, and answerLength stays
        // 0.
        if (reply.size() > answerCapacity)
            return 0x80100008;
        memcpy(answer, reply.data(), reply.size());
        *answerLength = reply.size();
        return 0;
    }

    bool CardAvailable() override
    {
        if (m_closed)
            return false;
        // Zero timeout: only checks whether the peer has hung up, and never waits for data. A
        // hangup or error marks the link closed.
        pollfd p{m_fd, POLLRDHUP, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
            m_closed = true;
        return !m_closed;
    }

private:
    int m_fd;
    bool m_closed = false;
};

const ChipMrz kSpecimen{chipsim::kSpecimenDocumentNumber, chipsim::kSpecimenDateOfBirth,
                        chipsim::kSpecimenDateOfExpiry};

struct Link {
    Driver driver;
    chipsim::SocketFd fd;

    // A port of 0 means no driver link is available, and Open fails before anything starts. After
    // accepting, it sends the two one-byte messages 0x01 and 0x04, then needs a non-empty ATR
    // before the card is used.
    bool Open(const std::vector<std::string>& args)
    {
        if (driver.port == 0 || !driver.Start(args))
            return false;
        fd = driver.Accept();
        chipsim::Bytes atr;
        return fd.valid() && chipsim::WriteMessage(fd.get(), {0x01}) && chipsim::WriteMessage(fd.get(), {0x04})
            && chipsim::testing::ReadMessageWithin(fd.get(), atr) && !atr.empty();
    }
};

} // namespace

TEST(ChipsimLink, dg1_and_dg2_are_read_over_the_driver_link)
{
    Link link;
    ASSERT_TRUE(link.Open({}));
    LinkTransport card(link.fd.get());
    RFID reader;
    reader.dataGroupMask = 0x3;
    reader.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
    // ReadCardData runs on this thread with the deadline set just before it, so no read thread and
    // no resource manager are involved.
    ASSERT_EQ(reader.ReadCardData(card, kSpecimen), 1);
    const std::vector<uint8_t>& dg1 = reader.groups[1].data;
    ASSERT_EQ(dg1.size(), 93u);
    // DG1 is 93 bytes, and past its 5 header bytes it holds exactly the two MRZ lines.
    EXPECT_EQ(std::string(dg1.begin() + 5, dg1.end()),
              std::string(chipsim::kSpecimenMrzLine1) + chipsim::kSpecimenMrzLine2);
    EXPECT_EQ(reader.groups[2].readComplete, 1);
    EXPECT_EQ(reader.chipFace.image, chipsim::FaceJpeg());
}

TEST(ChipsimLink, card_leaving_mid_file_drops_the_link_and_fails_the_file)
{
    Link link;
    ASSERT_TRUE(link.Open({"--fault", "card-removed"}));
    LinkTransport card(link.fd.get());
    RFID reader;
    reader.dataGroupMask = 0x108003;
    reader.SetReadDeadline(platform::TickDeadline(platform::GetTickCount(), 8000));
    // The read as a whole still returns 1 because DG1 was read whole. DG2 and the SOD record are
    // left empty, and the transport reports the card gone once the link drops.
    EXPECT_EQ(reader.ReadCardData(card, kSpecimen), 1);
    EXPECT_EQ(reader.groups[1].readComplete, 1);
    EXPECT_EQ(reader.groups[2].readComplete, 0);
    EXPECT_TRUE(reader.groups[2].data.empty());
    EXPECT_TRUE(reader.groups[RFID::kEfSodRecord].data.empty());
    EXPECT_FALSE(card.CardAvailable());
}
