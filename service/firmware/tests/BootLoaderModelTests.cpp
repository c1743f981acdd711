// The boot-loader model's own checks, which the loader tests rely on: what it
// acknowledges, refuses and keeps, and when it says 'C'.
#include "BootLoaderModel.h"
#include "CRememberedLoad.h"
#include "CXModem.h"
#include "GenericModel.h"
#include "LoaderReports.h"

#include "Clock.h"

#include <gtest/gtest.h>

namespace {

using hidsim::BootLoaderModel;
using hidsim::Bytes;

// Sends bytes to the model as the sender frames them; the data bytes of its
// answers.
std::string Feed(BootLoaderModel& model, const std::vector<uint8_t>& bytes)
{
    std::string answer;
    for (const auto& report : loader::FrameOutput(bytes.data(), bytes.size(), BootLoaderModel::kReportLength))
        for (const auto& [index, in] : model.OnOutputReport(0, report)) {
            EXPECT_EQ(index, 0u);
            EXPECT_EQ(in.size(), BootLoaderModel::kReportLength);
            answer.append(in.begin() + 2, in.begin() + 2 + in[1]);
        }
    return answer;
}

std::vector<uint8_t> Block(uint8_t number, const std::string& data, bool nameBlock = false)
{
    return CXModem::Packet(reinterpret_cast<const uint8_t*>(data.data()), data.size(), number, 128, CXModem::SOH,
                           nameBlock);
}

const std::string ACK = "\x06", NAK = "\x15", CAN = "\x18";

} // namespace

TEST(BootLoaderModel, answers_the_version_question_unless_it_has_no_version)
{
    BootLoaderModel model("QLLD001 2.1", 50);
    EXPECT_EQ(Feed(model, {0xE5}), "QLLD001 2.1\r\n");
    BootLoaderModel mute("", 50);
    EXPECT_EQ(Feed(mute, {0xE5}), "");
    EXPECT_EQ(mute.VersionQuestions(), 1u);
}

TEST(BootLoaderModel, keeps_blocks_in_sequence_and_refuses_bad_ones)
{
    BootLoaderModel model("", 50);
    EXPECT_EQ(Feed(model, Block(0, "fw.bin", true)), ACK);
    std::vector<uint8_t> badCrc = Block(1, "one");
    badCrc.back() ^= 1;
    EXPECT_EQ(Feed(model, badCrc), NAK);
    std::vector<uint8_t> badComplement = Block(1, "one");
    badComplement[2] ^= 1;
    EXPECT_EQ(Feed(model, badComplement), NAK);
    EXPECT_EQ(Feed(model, Block(1, "one")), ACK);
    EXPECT_EQ(Feed(model, Block(1, "one")), ACK);  // a repeat: acknowledged, not kept
    EXPECT_EQ(Feed(model, Block(2, "two")), ACK);
    EXPECT_EQ(Feed(model, {CXModem::EOT}), ACK);
    ASSERT_EQ(model.Loads().size(), 1u);
    EXPECT_EQ(model.Loads()[0].name, "fw.bin");
    EXPECT_EQ(model.Loads()[0].data.size(), 256u);
    EXPECT_EQ(model.Loads()[0].data[128], 't');
    EXPECT_EQ(model.Loads()[0].data[255], 0xFF);
    EXPECT_EQ(model.CrcErrors(), 2u);

    // Out of sequence: the transfer is cancelled and nothing kept.
    EXPECT_EQ(Feed(model, Block(0, "next.bin", true)), ACK);
    EXPECT_EQ(Feed(model, Block(2, "two")), CAN);
    EXPECT_EQ(model.SequenceErrors(), 1u);
    EXPECT_EQ(Feed(model, {CXModem::EOT}), ACK);
    EXPECT_EQ(model.Loads().size(), 1u);

    // A name block padded with 0xFF instead of zeros is marked.
    const std::string name = "x.bin";
    EXPECT_EQ(Feed(model, CXModem::Packet(reinterpret_cast<const uint8_t*>(name.data()), name.size(), 0, 128,
                                          CXModem::SOH, false)),
              ACK);
    EXPECT_EQ(model.PaddingErrors(), 1u);
}

TEST(BootLoaderModel, says_c_while_idle_and_again_when_a_transfer_was_given_up)
{
    BootLoaderModel model("", 50);
    EXPECT_EQ(model.Poll(1000).size(), 1u);
    EXPECT_TRUE(model.Poll(1020).empty());
    const auto ready = model.Poll(1050);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].second[1], 1);
    EXPECT_EQ(ready[0].second[2], 'C');
    Feed(model, Block(0, "fw.bin", true));
    EXPECT_TRUE(model.Poll(1200).empty());  // receiving
    EXPECT_TRUE(model.Poll(3000).empty());
    EXPECT_EQ(model.Poll(3600).size(), 1u);  // nothing for 2.5 s: given up
}

TEST(BootLoaderModel, run_application_turns_it_into_what_the_factory_makes_of_the_last_load)
{
    BootLoaderModel model("", 50);
    Feed(model, {0xE7});
    EXPECT_EQ(model.TakeSuccessor(), nullptr);  // no factory: it stays

    std::string gotName = "(none)";
    Bytes gotFile;
    model.SetSuccessorFactory([&](const std::string& name, const Bytes& file) {
        gotName = name;
        gotFile = file;
        platform::hid::VirtualDescriptor d;
        d.productId = 0x013B;
        return std::unique_ptr<hidsim::DeviceModel>(new hidsim::GenericModel(d, hidsim::GenericModel::Framing::Raw));
    });
    Feed(model, Block(0, "engine.bin", true));
    Feed(model, Block(1, "image"));
    Feed(model, {CXModem::EOT});
    Feed(model, {0xE7});
    EXPECT_EQ(model.RunCommands(), 2u);
    ASSERT_NE(model.TakeSuccessor(), nullptr);
    EXPECT_EQ(gotName, "engine.bin");
    ASSERT_EQ(gotFile.size(), 128u);
    EXPECT_EQ(std::string(gotFile.begin(), gotFile.begin() + 5), "image");
    EXPECT_EQ(model.TakeSuccessor(), nullptr);
}

TEST(RememberedLoad, a_load_is_kept_for_its_path_until_its_deadline_or_a_discovery_without_a_loader)
{
    const std::string path = "\\\\?\\hid#vid_0db5&pid_813b#1";
    CRememberedLoad load;
    // Across the wrap of the 32-bit tick count as well.
    for (uint32_t start : {1000u, 0xFFFFF000u}) {
        load.Remember(path, start);
        EXPECT_TRUE(load.IsRemembered(path, start + 4999));
        EXPECT_FALSE(load.IsRemembered(path + "x", start + 10));
        EXPECT_FALSE(load.IsRemembered(path, start + 5000));

        // A discovery that starts a loader's manager holds the load for it;
        // one that does not forgets it.
        load.ForgetExpired(start + 100);
        load.ForgetUnlessHeld();
        EXPECT_TRUE(load.IsRemembered(path, start + 200));
        load.ForgetUnlessHeld();
        EXPECT_FALSE(load.IsRemembered(path, start + 300));

        load.Remember(path, start);
        load.ForgetExpired(start + 5000);
        EXPECT_EQ(load.Path(), "");
        EXPECT_EQ(load.Deadline(), 0u);
    }
}
