// The imager and light-swipe engine models: their text reports (read back
// through the service's HID link in text mode), their answers to menu
// commands and trigger reports, and the engine's way into its loader.
#include "CHIDInterface.h"
#include "HhpImagerModel.h"
#include "TrlEngineModel.h"

#include <gtest/gtest.h>

namespace {

using hidsim::Bytes;
using hidsim::HhpImagerModel;
using hidsim::ImagerTextModel;
using hidsim::TrlEngineModel;

// The answers below end with ACK when a model takes a command and with ENQ when it is marked
// unsupported.
const std::string ACK = "\x06", ENQ = "\x05";

// Builds a menu-command output report: 0xFD, a length byte, 0x16 'M' CR, the command and a closing
// '.', then zeros. The length counts everything after itself, so "ALLENA0!" gives 8 + 4 = 12 and
// puts the '.' at index 13.
Bytes Menu(const std::string& command)
{
    Bytes r(ImagerTextModel::kReportLength, 0);
    const std::string head = std::string("\xFD") + static_cast<char>(command.size() + 4) + "\x16M\r" + command + ".";
    std::copy(head.begin(), head.end(), r.begin());
    return r;
}

// The texts the answer reports make, assembled by the service's link.
std::vector<std::string> Texts(const std::vector<std::pair<size_t, Bytes>>& answers)
{
    // Runs the reports through the service's own link in text mode, so the framing is checked
    // against the link's reassembly rather than against the model's.
    CHIDInterface link;
    link.SetDevicePath("\\\\?\\hid#vid_0c2e&pid_0b07#1#{4d1e55b2-f16f-11cf-88cb-001111000030}");
    link.SetTextMode(true);
    for (const auto& [index, report] : answers) {
        // Every answer is expected on report index 0; a report on another index fails the test but
        // is still queued.
        EXPECT_EQ(index, 0u);
        link.QueueReport(report.data(), report.size());
    }
    std::vector<std::string> texts;
    for (std::string t; link.GetNextText(t);)
        texts.push_back(t);
    return texts;
}

// Tags each framed report with index 0, the same shape OnOutputReport answers in, so Texts takes
// both.
std::vector<std::pair<size_t, Bytes>> Framed(const ImagerTextModel& model, const std::string& text)
{
    std::vector<std::pair<size_t, Bytes>> out;
    for (Bytes& r : model.Frame(Bytes(text.begin(), text.end())))
        out.emplace_back(0, std::move(r));
    return out;
}

} // namespace

TEST(ImagerModel, texts_go_out_in_text_reports_and_come_back_whole)
{
    HhpImagerModel model(0x0C2E, 0x0B07, 0x0100, "31205370");
    const std::string pass = "M1DESMARAIS/LUC       EABC123 YULFRAAC 0834 326J001A0025 100";
    const std::vector<Bytes> reports = model.Frame(Bytes(pass.begin(), pass.end()));
    // Header and 57 data bytes: two reports, the first marked as continued.
    ASSERT_EQ(reports.size(), 2u);
    // The first report holds 2, a count of 56, and data from index 2 ("M1D"). A nonzero byte at
    // index 63 marks it as continued; the last report leaves that byte 0 and carries the single
    // remaining byte.
    EXPECT_EQ(reports[0][0], 2);
    EXPECT_EQ(reports[0][1], 56);
    EXPECT_EQ(std::string(reports[0].begin() + 2, reports[0].begin() + 5), "M1D");
    EXPECT_NE(reports[0][63], 0);
    EXPECT_EQ(reports[1][1], 1);
    EXPECT_EQ(reports[1][63], 0);

    // Round-trips texts of one report and of several, including 56 and 171 filler bytes behind a
    // three-byte prefix. Each must come back as exactly one text.
    for (const std::string& text : {"]L0" + pass, std::string("]Q1ABC"), std::string("]E4"),
                                    "]L0" + std::string(56, 'x'), "]L0" + std::string(57 * 3, 'y')})
        EXPECT_EQ(Texts(Framed(model, text)), std::vector<std::string>{text}) << text;
}

TEST(ImagerModel, imager_answers_menu_commands_with_ack_enq_or_not_at_all)
{
    HhpImagerModel model(0x0536, 0x0207, 0x0100, "31205370");
    model.SetUnsupported({"QRCENA1"});
    model.SetSilent({"COMENA1"});
    const auto interfaces = model.Interfaces();
    ASSERT_EQ(interfaces.size(), 1u);
    EXPECT_EQ(interfaces[0].vendorId, 0x0536);
    EXPECT_EQ(interfaces[0].productId, 0x0207);

    EXPECT_EQ(Texts(model.OnOutputReport(0, Menu("ALLENA0!"))), std::vector<std::string>{"]Z0ALLENA0" + ACK + "!"});
    EXPECT_EQ(Texts(model.OnOutputReport(0, Menu("QRCENA1!"))), std::vector<std::string>{"]Z0QRCENA1" + ENQ + "!"});
    EXPECT_TRUE(model.OnOutputReport(0, Menu("COMENA1!")).empty());
    // The REV_WA? query is answered with "WA: " and the serial number given to the constructor.
    EXPECT_EQ(Texts(model.OnOutputReport(0, Menu("REV_WA?."))),
              std::vector<std::string>{"]Z0WA: 31205370" + ACK + "."});
    // Not a menu command: a length that runs past the report, no closing '.'.
    Bytes broken = Menu("ALLENA0!");
    // 0xF0 makes the length run far past the report, and index 13 holds the closing '.' (see
    // Menu). Either change must leave the model silent.
    broken[1] = 0xF0;
    EXPECT_TRUE(model.OnOutputReport(0, broken).empty());
    broken = Menu("ALLENA0!");
    broken[13] = 'x';
    EXPECT_TRUE(model.OnOutputReport(0, broken).empty());
    // Commands keeps every well-formed command in the order it arrived, silent and unsupported
    // ones included, but not the two broken reports.
    EXPECT_EQ(model.Commands(), (std::vector<std::string>{"ALLENA0!", "QRCENA1!", "COMENA1!", "REV_WA?."}));
}

TEST(TrlEngineModel, engine_identifies_itself_takes_option_trigger_and_good_read)
{
    TrlEngineModel model("QL1.02", "0013B00042");
    EXPECT_EQ(model.Interfaces()[0].productId, 0x013B);
    // The version query is answered with the first constructor argument, and TRLAMS? with the
    // second.
    EXPECT_EQ(Texts(model.OnOutputReport(0, Menu("VQRFWV1."))), std::vector<std::string>{"]Z0FWV1:QL1.02" + ACK + "."});
    EXPECT_EQ(Texts(model.OnOutputReport(0, Menu("TRLAMS?."))),
              std::vector<std::string>{"]Z0AMS:0013B00042" + ACK + "."});
    // The command has no terminator of its own, so the answer ends with Menu's '.'; its last
    // character '0' becomes Option().
    EXPECT_EQ(Texts(model.OnOutputReport(0, Menu("VQR_BO0"))), std::vector<std::string>{"]Z0VQR_BO0" + ACK + "."});
    EXPECT_EQ(model.Option(), '0');
    EXPECT_EQ(Texts(model.OnOutputReport(0, Menu("ALLENA0!"))), std::vector<std::string>{"]Z0ALLENA0" + ENQ + "!"});

    Bytes on(ImagerTextModel::kReportLength, 0), off(ImagerTextModel::kReportLength, 0);
    // Each trigger report has a length of 3, covering 0x16, the letter and CR. 't' turns the
    // trigger on and 'u' turns it off; neither gets an answer.
    const uint8_t onHead[] = {0xFD, 0x03, 0x16, 't', 0x0D}, offHead[] = {0xFD, 0x03, 0x16, 'u', 0x0D};
    std::copy(std::begin(onHead), std::end(onHead), on.begin());
    std::copy(std::begin(offHead), std::end(offHead), off.begin());
    EXPECT_TRUE(model.OnOutputReport(0, on).empty());
    EXPECT_TRUE(model.Triggered());
    // A VQRXXR0 command sent between trigger on and off is the one good read counted below.
    model.OnOutputReport(0, Menu("VQRXXR0."));
    model.OnOutputReport(0, off);
    EXPECT_FALSE(model.Triggered());
    EXPECT_EQ(model.TriggerOns(), 1u);
    EXPECT_EQ(model.TriggerOffs(), 1u);
    EXPECT_EQ(model.GoodReads(), 1u);

    TrlEngineModel anonymous("QL1.02", "");
    // With an empty serial number, the answer carries a 0x15 byte in its place.
    EXPECT_EQ(Texts(anonymous.OnOutputReport(0, Menu("TRLAMS?."))), std::vector<std::string>{"]Z0AMS:\x15" + ACK + "."});
}

TEST(TrlEngineModel, engine_becomes_its_loader_only_when_it_has_one)
{
    TrlEngineModel alone("QL1.00", "1");
    // Without a factory the loader command is still acknowledged, but no successor is made.
    EXPECT_EQ(Texts(alone.OnOutputReport(0, Menu("TRLGTL1."))), std::vector<std::string>{"]Z0GTL1" + ACK + "."});
    EXPECT_EQ(alone.TakeSuccessor(), nullptr);

    int made = 0;
    // The factory runs only after the loader command arrives. TakeSuccessor hands its model out
    // once and returns null after that; made counts the factory calls.
    TrlEngineModel engine("QL1.00", "1", 0x0100, [&made] {
        ++made;
        return std::make_unique<TrlEngineModel>("QL1.02", "1");
    });
    EXPECT_EQ(engine.TakeSuccessor(), nullptr);
    engine.OnOutputReport(0, Menu("TRLGTL1."));
    EXPECT_EQ(engine.LoaderSwitches(), 1u);
    EXPECT_NE(engine.TakeSuccessor(), nullptr);
    EXPECT_EQ(engine.TakeSuccessor(), nullptr);
    EXPECT_EQ(made, 1);
}
