// hidsim: plays a simulated HID device on the virtual bus of the machine root
// ($TARSEL_ROOT) with a script, logging the output reports it receives.
//
//   hidsim [--model generic] --script FILE [--log FILE] [--instance N]
//          [--vid HEX] [--pid HEX] [--rev HEX] [--mi N] [--interfaces N]
//          [--in N] [--out N] [--framing length|raw]
//          [--manufacturer TEXT] [--product TEXT] [--serial TEXT]
//   hidsim --model atbocr --pid 0120|0137|0122 [--rev HEX] [--reply HEX|none]
//          --script FILE [--log FILE] [--instance N]
//          the maker's two-interface ATB/OCR reader (AtbOcrReaderModel.h);
//          --reply gives its identification reply (none: it never answers)
//   hidsim --model hhp --vid 0c2e --pid 0b07 | --vid 0536 --pid 0207 [--rev HEX]
//          [--firmware TEXT] [--unsupported NAME,...] [--silent NAME,...] --script FILE ...
//          an outside vendor's imager (HhpImagerModel.h): menu commands named in
//          --unsupported get ENQ, those in --silent no answer
//   hidsim --model trlengine [--rev HEX] [--firmware TEXT] [--serial TEXT]
//          [--version TEXT|none] [--ready MS] --script FILE ...
//          the maker's light-swipe engine pid_013b (TrlEngineModel.h) with that
//          firmware version and serial number; TRLGTL1 sends it into its boot
//          loader (--version and --ready as for the loader), and a load gives it
//          the firmware the loader received (UpgradableEngine.h)
//   hidsim --model loader [--version TEXT|none] [--ready MS] --script FILE ...
//          the engines' boot loader pid_813b (BootLoaderModel.h): answers 0xE5
//          with TEXT (none: never), says 'C' every MS ms while idle
//   hidsim --model io --pid 0156|015b|013e|0127 [--rev HEX] [--reply HEX|none] --script FILE ...
//          the maker's single-interface readers (InputOutputReaderModel.h);
//          --reply gives the reply of pid_015b and pid_013e, none silences any
//   hidsim --model glr726 [--rev HEX] [--reply HEX|none] --script FILE ...
//          the light-swipe engine pid_0130 (LightSwipeModel.h)
//   hidsim --model 0744 --script FILE ...
//          the vendor 0x0744 input device (Vendor0744Model.h)
//   hidsim --model camerahead --pid 2003|2004|2005|2006 [--rapid on|off] [--nvram FILE]
//          --script FILE ...
//          the HID control channel of a camera head (CameraHeadModel.h): NVRAM
//          blocks (factory contents, blocks replaced by FILE), versions, LED and
//          picture commands; --rapid on takes the rapid-capture probe
//
// After the script it keeps the device plugged and goes on logging until
// SIGTERM or SIGINT. Exit code 0; 1 when an expect was not met (the device is
// unplugged at once); 2 for a bad command line or script.
#include "AtbOcrReaderModel.h"
#include "BootLoaderModel.h"
#include "CameraHeadModel.h"
#include "GenericModel.h"
#include "HhpImagerModel.h"
#include "UpgradableEngine.h"
#include "InputOutputReaderModel.h"
#include "LightSwipeModel.h"
#include "Vendor0744Model.h"
#include "Player.h"
#include "ProgramSupport.h"
#include "Script.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

const std::atomic<bool>& g_stop = hidsim::StopRequested();

int Usage(const std::string& why)
{
    std::fprintf(stderr, "hidsim: %s\n", why.c_str());
    std::fprintf(stderr,
                 "usage: hidsim [--model generic] --script FILE [--log FILE] [--instance N] [--vid HEX] [--pid HEX]\n"
                 "              [--rev HEX] [--mi N] [--interfaces N] [--in N] [--out N] [--framing length|raw]\n"
                 "              [--manufacturer TEXT] [--product TEXT] [--serial TEXT]\n"
                 "       hidsim --model atbocr --pid 0120|0137|0122 [--rev HEX] [--reply HEX|none] --script FILE ...\n"
                 "       hidsim --model hhp --vid 0c2e|0536 --pid 0b07|0207 [--rev HEX] [--firmware TEXT]\n"
                 "              [--unsupported NAME,...] [--silent NAME,...] --script FILE ...\n"
                 "       hidsim --model trlengine [--rev HEX] [--firmware TEXT] [--serial TEXT]\n"
                 "              [--version TEXT|none] [--ready MS] --script FILE ...\n"
                 "       hidsim --model loader [--version TEXT|none] [--ready MS] --script FILE ...\n");
    std::fprintf(stderr,
                 "       hidsim --model io --pid 0156|015b|013e|0127 [--rev HEX] [--reply HEX|none] --script FILE ...\n"
                 "       hidsim --model glr726 [--rev HEX] [--reply HEX|none] --script FILE ...\n"
                 "       hidsim --model 0744 --script FILE ...\n"
                 "       hidsim --model camerahead --pid 2003|2004|2005|2006 [--rapid on|off] [--nvram FILE]\n"
                 "              --script FILE ...\n");
    return 2;
}

bool Number(const std::string& text, int base, unsigned long max, unsigned long& out)
{
    if (text.empty() || text.size() > 10 || text[0] == '-' || text[0] == '+')
        return false;
    char* end = nullptr;
    out = std::strtoul(text.c_str(), &end, base);
    return end != nullptr && *end == '\0' && out <= max;
}

// --reply: HEX bytes, "none" (empty) or nothing given (the default).
bool ReplyOption(const std::string& text, std::string& reply)
{
    if (text == "none") {
        reply.clear();
        return true;
    }
    if (text.empty())
        return true;
    hidsim::Bytes bytes;
    if (!hidsim::ParseHex(text, bytes) || bytes.empty())
        return false;
    reply.assign(bytes.begin(), bytes.end());
    return true;
}

bool IsInputModel(const std::string& name)
{
    return name == "io" || name == "glr726" || name == "0744";
}

// The models of the single-interface readers, the light-swipe engine and the
// 0x0744 device; null with `error` set for a bad command line.
std::unique_ptr<hidsim::DeviceModel> MakeInputModel(std::map<std::string, std::string>& opt, uint16_t productId,
                                                    uint16_t revision, std::string& error)
{
    if (opt["--model"] == "io") {
        if (!hidsim::InputOutputReaderModel::IsKnownProduct(productId)) {
            error = "the io model is pid 0156, 015b, 013e or 0127";
            return nullptr;
        }
        auto model = std::make_unique<hidsim::InputOutputReaderModel>(productId, revision);
        std::string reply = model->DefaultReply(productId);
        if (opt["--reply"] == "none") {
            model->SetSilent();
        } else if (!opt["--reply"].empty()) {
            if (!ReplyOption(opt["--reply"], reply)) {
                error = "bad --reply";
                return nullptr;
            }
            model->SetReply(reply);
        }
        return model;
    }
    if (opt["--model"] == "glr726") {
        std::string reply = hidsim::LightSwipeModel::DefaultReply();
        if (!ReplyOption(opt["--reply"], reply)) {
            error = "bad --reply";
            return nullptr;
        }
        return std::make_unique<hidsim::LightSwipeModel>(revision, reply);
    }
    return std::make_unique<hidsim::Vendor0744Model>();
}

} // namespace

int main(int argc, char** argv)
{
    std::map<std::string, std::string> opt = {
        {"--model", "generic"}, {"--vid", "0db5"}, {"--pid", "0120"}, {"--rev", "0100"}, {"--mi", "0"},
        {"--interfaces", "1"},  {"--in", "64"},    {"--out", "64"},    {"--framing", "length"},
        {"--manufacturer", "Tarsel"}, {"--product", "Simulated HID device"}, {"--serial", ""},
        {"--instance", std::to_string(getpid())}, {"--script", ""}, {"--log", ""}, {"--reply", ""},
    };
    // The imager models' options.
    opt.insert({{"--firmware", ""}, {"--unsupported", ""}, {"--silent", ""}});
    const auto imagerModel = [&opt] { return opt["--model"] == "hhp" || opt["--model"] == "trlengine"; };
    opt.emplace("--version", "QLLD001 2.1");
    opt.insert({{"--rapid", "off"}, {"--nvram", ""}});
    opt.emplace("--ready", std::to_string(hidsim::BootLoaderModel::kDefaultReadyIntervalMs));
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (opt.count(name) == 0 || i + 1 >= argc)
            return Usage("unknown option or missing value: " + name);
        opt[name] = argv[++i];
    }
    if (opt["--model"] != "generic" && opt["--model"] != "atbocr" && !imagerModel() && opt["--model"] != "loader" &&
        !IsInputModel(opt["--model"]) && opt["--model"] != "camerahead")
        return Usage("unknown model " + opt["--model"]);
    if (opt["--script"].empty())
        return Usage("--script is needed");

    platform::hid::VirtualDescriptor d;
    unsigned long v = 0;
    if (!Number(opt["--vid"], 16, 0xFFFF, v))
        return Usage("bad --vid");
    d.vendorId = static_cast<uint16_t>(v);
    if (!Number(opt["--pid"], 16, 0xFFFF, v))
        return Usage("bad --pid");
    d.productId = static_cast<uint16_t>(v);
    if (!Number(opt["--rev"], 16, 0xFFFF, v))
        return Usage("bad --rev");
    d.versionNumber = static_cast<uint16_t>(v);
    if (!Number(opt["--mi"], 10, 0xFF, v))
        return Usage("bad --mi");
    d.interfaceNumber = static_cast<int>(v);
    if (!Number(opt["--interfaces"], 10, 0xFF, v) || v == 0)
        return Usage("bad --interfaces");
    d.interfaceCount = static_cast<unsigned>(v);
    if (!Number(opt["--in"], 10, 0xFFFF, v))
        return Usage("bad --in");
    d.inputReportLength = static_cast<uint16_t>(v);
    if (!Number(opt["--out"], 10, 0xFFFF, v))
        return Usage("bad --out");
    d.outputReportLength = static_cast<uint16_t>(v);
    if (!Number(opt["--instance"], 10, platform::hid::kMaxVirtualInstance, v) || v == 0)
        return Usage("bad --instance");
    const uint32_t instance = static_cast<uint32_t>(v);
    d.manufacturer = opt["--manufacturer"];
    d.product = opt["--product"];
    d.serialNumber = opt["--serial"];
    hidsim::GenericModel::Framing framing;
    if (opt["--framing"] == "length")
        framing = hidsim::GenericModel::Framing::LengthByte;
    else if (opt["--framing"] == "raw")
        framing = hidsim::GenericModel::Framing::Raw;
    else
        return Usage("bad --framing");

    std::ifstream in(opt["--script"], std::ios::binary);
    if (!in)
        return Usage("cannot read " + opt["--script"]);
    std::ostringstream text;
    text << in.rdbuf();
    if (text.str().size() > (1u << 20))
        return Usage("script too long");
    std::vector<hidsim::Command> commands;
    std::string error;
    if (!hidsim::ParseScript(text.str(), commands, error))
        return Usage(opt["--script"] + " " + error);

    hidsim::LogFile log(nullptr, std::fclose);
    if (!hidsim::OpenLog(opt["--log"], log))
        return Usage("cannot write " + opt["--log"]);
    hidsim::StopOnSignals();

    std::unique_ptr<hidsim::DeviceModel> model;
    if (IsInputModel(opt["--model"])) {
        std::string error;
        model = MakeInputModel(opt, d.productId, d.versionNumber, error);
        if (!model)
            return Usage(error);
    } else if (opt["--model"] == "camerahead") {
        if (!hidsim::CameraHeadModel::IsKnownProduct(d.productId))
            return Usage("the camerahead model is pid 2003, 2004, 2005 or 2006");
        if (opt["--rapid"] != "on" && opt["--rapid"] != "off")
            return Usage("bad --rapid");
        hidsim::CameraHeadNvram nvram = hidsim::CameraHeadNvram::Defaults({});
        if (!opt["--nvram"].empty()) {
            std::ifstream file(opt["--nvram"], std::ios::binary);
            std::ostringstream nvramText;
            nvramText << file.rdbuf();
            std::string error;
            if (!file || nvramText.str().size() > (1u << 20) || !nvram.Load(nvramText.str(), error))
                return Usage("bad --nvram " + opt["--nvram"] + " " + error);
        }
        auto head = std::make_unique<hidsim::CameraHeadModel>(d.productId, std::move(nvram));
        head->SetRapid(opt["--rapid"] == "on");
        model = std::move(head);
    } else if (opt["--model"] == "atbocr") {
        if (!hidsim::AtbOcrReaderModel::IsKnownProduct(d.productId))
            return Usage("the atbocr model is pid 0120, 0137 or 0122");
        std::string reply = hidsim::AtbOcrReaderModel::DefaultReply(d.productId);
        if (!ReplyOption(opt["--reply"], reply))
            return Usage("bad --reply");
        model = std::make_unique<hidsim::AtbOcrReaderModel>(d.productId, d.versionNumber, reply);
    } else if (opt["--model"] == "hhp") {
        if (!hidsim::HhpImagerModel::IsKnownProduct(d.vendorId, d.productId))
            return Usage("the hhp model is vid 0c2e pid 0b07 or vid 0536 pid 0207");
        const auto names = [](const std::string& list) {
            std::set<std::string> out;
            std::istringstream in(list);
            for (std::string name; std::getline(in, name, ',');)
                if (!name.empty())
                    out.insert(name);
            return out;
        };
        auto imager = std::make_unique<hidsim::HhpImagerModel>(d.vendorId, d.productId, d.versionNumber,
                                                               opt["--firmware"].empty() ? "31205370"
                                                                                         : opt["--firmware"]);
        imager->SetUnsupported(names(opt["--unsupported"]));
        imager->SetSilent(names(opt["--silent"]));
        model = std::move(imager);
    } else if (opt["--model"] == "trlengine" || opt["--model"] == "loader") {
        if (!Number(opt["--ready"], 10, 3600000, v) || v == 0)
            return Usage("bad --ready");
        const std::string version = opt["--version"] == "none" ? std::string() : opt["--version"];
        if (opt["--model"] == "loader") {
            model = std::make_unique<hidsim::BootLoaderModel>(version, static_cast<uint32_t>(v));
        } else {
            hidsim::UpgradableEngine engine;
            engine.firmware = opt["--firmware"].empty() ? "QL1.00" : opt["--firmware"];
            engine.serial = d.serialNumber;
            engine.revision = d.versionNumber;
            engine.loaderVersion = version;
            engine.readyIntervalMs = static_cast<uint32_t>(v);
            model = hidsim::MakeUpgradableEngine(engine);
        }
    } else {
        model = std::make_unique<hidsim::GenericModel>(d, framing);
    }
    hidsim::Player player(*model, instance, log.get(), g_stop);
    if (!player.Plug()) {
        std::fprintf(stderr, "hidsim: cannot plug the device into %s\n", platform::hid::VirtualBusDirectory().c_str());
        return 1;
    }
    const bool ok = player.Run(commands);
    if (!ok && !g_stop) {
        player.Unplug();
        return 1;
    }
    while (!g_stop)
        player.Serve(1000);
    player.Unplug();
    return 0;
}
