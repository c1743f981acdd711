// The firmware loader end to end: the real Trevalo in a debug run, and the
// engines' boot loader played in the test's own process on the virtual bus
// (answering at once, saying 'C' every 20 ms), all in a temporary root. When
// the loader is told to run the application it comes back as a plain engine
// made from what it was loaded with.
#include "E2eSupport.h"

#include "BootLoaderModel.h"
#include "CLogFile.h"
#include "GenericModel.h"
#include "Player.h"
#include "Root.h"
#include "ServiceLogCapture.h"
#include "TempRoot.h"
#include "UpgradableEngine.h"
#include "VcomHostPort.h"
#include "VcomdProcess.h"
#include "registry/Registry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace e2e;
using hidsim::BootLoaderModel;
using platform::testing::BinDirectory;
using platform::testing::TempRoot;

namespace {

// The service's registry key; SetValue sections are taken under it unless `fullPath` says the
// section is a whole path already.
const char* const kParameters = "SYSTEM\\CurrentControlSet\\Services\\Trevalo\\Parameters";
// The loader version both the service's settings name and the played loader gives when it is
// asked.
const char kLoaderVersion[] = "QLLD001 2.1";

// Each test gets its own temporary root with the vcomd pair COM6 and COM7, the service's settings,
// a firmware file and a loader file. The loader is played in this process through a Player.
class FirmwareLoadRoad : public ::testing::Test {
protected:
    // vcomd must carry the pair before anything opens a port; the log settings go under the log's
    // own full key, not under kParameters.
    void SetUp() override
    {
        ASSERT_TRUE(m_vcomd.AddPair("COM6", "COM7"));
        ASSERT_TRUE(m_vcomd.Start());
        SetValue("Settings", "ATBOCR", 1);
        SetValue(CLogFile::kServiceSettingsKey, "Log Enabled", 1, true);
        SetValue(CLogFile::kServiceSettingsKey, "Log Level", 1, true);
        m_firmwarePath = m_root.Dir() + "/engine.bin";
        m_loaderPath = m_root.Dir() + "/qlldxxx_b.bin";
        // 5000 bytes of i * 13 + 5 cut to a byte, so that the bytes vary and a misplaced block
        // shows in the compared file.
        for (size_t i = 0; i < 5000; ++i)
            m_firmware.push_back(static_cast<uint8_t>(i * 13 + 5));
        WriteFile(m_firmwarePath, std::string(m_firmware.begin(), m_firmware.end()));
        WriteFile(m_loaderPath, std::string(900, 'L'));
    }

    // The played device and the host end go first, then the service stops on SIGINT; vcomd, which
    // carries both ports, goes last.
    void TearDown() override
    {
        m_player.reset();
        m_host.Close();
        m_service.Stop();
        m_vcomd.Stop();
    }

    // Key::Create opens or makes the key. EXPECT, not ASSERT, because gtest's ASSERT cannot return
    // a value; on failure the key stays unopened and the ASSERT in SetValue reports it.
    static platform::reg::Key OpenKey(const std::string& section, bool fullPath)
    {
        namespace reg = platform::reg;
        reg::Key key;
        const std::string path = fullPath ? section : std::string(kParameters) + "\\" + section;
        EXPECT_EQ(reg::Key::Create(reg::Hive::LocalMachine, path, reg::kKeyAllAccess, key), reg::kSuccess);
        return key;
    }
    void SetValue(const std::string& section, const char* name, uint32_t value, bool fullPath = false)
    {
        ASSERT_EQ(OpenKey(section, fullPath).SetDword(name, value), platform::reg::kSuccess);
    }
    void SetValue(const std::string& section, const char* name, const std::string& value)
    {
        ASSERT_EQ(OpenKey(section, false).SetString(name, value), platform::reg::kSuccess);
    }

    // Turns the QL upgrade on and names the wanted firmware and loader versions and their files.
    void WantUpgrade()
    {
        SetValue("Settings", "TRLFWV QL Upgrade", 1);
        SetValue("Settings", "TRLFWV QL Version", "QL 2.00");
        SetValue("Settings", "TRLFWV QL Path", m_firmwarePath);
        SetValue("Settings", "TRLFWV QL Loader Version", kLoaderVersion);
        SetValue("Settings", "TRLFWV QL Loader Path", m_loaderPath);
    }

    // Reads the whole log anew on every call, so a wait sees lines written since the last call.
    std::string LogText() const { return ReadFile(platform::LogDirectory() + "TREVALO.LOG"); }
    bool LogHas(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    // The host's RTS and DTR are raised before the service starts. The wait ends once the log
    // shows the service handling ATBOCR, so the loader is plugged into a running service.
    void StartDebugService()
    {
        ASSERT_EQ(m_host.Open("COM7"), platform::serial::kOk);
        m_host.SetRts(true);
        m_host.SetDtr(true);
        ASSERT_TRUE(m_service.Start({BinDirectory() + "/Trevalo", "-debug"}, m_root.Dir() + "/trevalo.out", SIGINT));
        ASSERT_TRUE(WaitUntil([&] { return LogHas("CTrevalo::HandleATBOCR - Setting RTS/DTR 0\n"); })) << LogText();
    }

    // Plugs the loader; on 0xE7 it comes back as an engine, and what it was
    // loaded with is kept here.
    void PlugLoader(const std::string& version)
    {
        // 20 is the loader's interval in ms between its 'C's; an empty version makes a loader that
        // never answers its version question.
        m_model = std::make_unique<BootLoaderModel>(version, 20);
        // Called when the loader runs its application: it keeps the file's name and content, then
        // hands back a raw-framed engine with 64-byte reports in place of the loader.
        m_model->SetSuccessorFactory([this](const std::string& name, const hidsim::Bytes& file) {
            m_loadedName = name;
            m_loadedFile = file;
            platform::hid::VirtualDescriptor engine;
            engine.vendorId = 0x0DB5;
            engine.productId = 0x013B;
            engine.inputReportLength = 64;
            engine.outputReportLength = 64;
            engine.product = "Engine";
            return std::unique_ptr<hidsim::DeviceModel>(
                new hidsim::GenericModel(engine, hidsim::GenericModel::Framing::Raw));
        });
        m_player = std::make_unique<hidsim::Player>(*m_model, 41, nullptr, m_stop);
        ASSERT_TRUE(m_player->Plug());
    }

    // Serves the loader until it has become the engine.
    bool ServeUntilEngine(int boundMs = 40000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        // The player swaps its model when the loader becomes the engine, so comparing addresses
        // tells when that happened. The bound is checked before each 10 ms serve.
        while (&m_player->Model() == m_model.get()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            m_player->Serve(10);
        }
        return true;
    }

    // The loaded file is padded with 0xFF to whole 1024-byte blocks: (5000 + 1023) / 1024 * 1024 =
    // 5120, so 120 bytes are added.
    std::vector<uint8_t> Padded() const
    {
        std::vector<uint8_t> file = m_firmware;
        file.resize((file.size() + 1023) / 1024 * 1024, 0xFF);
        return file;
    }

    TempRoot m_root;
    vcom::VcomdProcess m_vcomd;
    vcom::VcomHostPort m_host;
    Child m_service;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<BootLoaderModel> m_model;
    std::unique_ptr<hidsim::Player> m_player;
    std::string m_firmwarePath;
    std::string m_loaderPath;
    std::vector<uint8_t> m_firmware;
    // "(none)" tells a factory that was never called from one called with an empty name.
    std::string m_loadedName = "(none)";
    hidsim::Bytes m_loadedFile;
};

} // namespace

// Without WantUpgrade the loader is only told to run: no packets and no version question, yet the
// factory is called with an empty name.
TEST_F(FirmwareLoadRoad, with_upgrades_off_the_loader_runs_its_application_and_nothing_is_loaded)
{
    StartDebugService();
    PlugLoader(kLoaderVersion);
    ASSERT_TRUE(ServeUntilEngine()) << LogText();
    EXPECT_EQ(m_model->RunCommands(), 1u);
    EXPECT_EQ(m_model->Packets(), 0u);
    EXPECT_EQ(m_model->VersionQuestions(), 0u);
    EXPECT_EQ(m_loadedName, "");
    EXPECT_TRUE(WaitUntil([&] { return LogHas("DeviceInfoStoreRemove - Removed - Make: TARSEL, Model: GLR714"); }))
        << LogText();
    EXPECT_TRUE(LogHas("XModemHIDManager::FirmwareUpgrade - Upgrade Disabled - Running Firmware"));
}

TEST_F(FirmwareLoadRoad, a_firmware_file_is_loaded_whole_and_the_loader_comes_back_as_the_engine)
{
    // The upgrade settings are written before the service starts.
    WantUpgrade();
    StartDebugService();
    PlugLoader(kLoaderVersion);
    ASSERT_TRUE(ServeUntilEngine()) << LogText();
    // Every packet passed the loader's checks and the EOT was acknowledged.
    EXPECT_EQ(m_model->CrcErrors(), 0u);
    EXPECT_EQ(m_model->SequenceErrors(), 0u);
    EXPECT_EQ(m_model->PaddingErrors(), 0u);
    ASSERT_EQ(m_model->Loads().size(), 1u);
    // Block 0, then five data blocks for the 5120 padded bytes.
    EXPECT_EQ(m_model->BlockNumbers(), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(m_loadedName, "engine.bin");
    EXPECT_EQ(m_loadedFile, Padded());
    // The loader answered its version at once, so it was asked only once.
    EXPECT_EQ(m_model->VersionQuestions(), 1u);
    EXPECT_TRUE(WaitUntil([&] { return LogHas("XModemHIDManager - Closing Engine "); })) << LogText();
    EXPECT_TRUE(LogHas("CXModemLoad::Run - Load Complete - Successful\n"));
    EXPECT_TRUE(LogHas("CXModemLoad::Run - Load Complete - Sending Run Application\n"));
}

TEST_F(FirmwareLoadRoad, a_loader_that_never_answers_its_version_is_not_rewritten)
{
    WantUpgrade();
    StartDebugService();
    PlugLoader("");
    ASSERT_TRUE(ServeUntilEngine()) << LogText();
    // An unanswered version question is asked four times; the loader is then left as it is, but
    // the firmware is still loaded.
    EXPECT_EQ(m_model->VersionQuestions(), 4u);
    ASSERT_EQ(m_model->Loads().size(), 1u);
    EXPECT_EQ(m_loadedName, "engine.bin");
    EXPECT_EQ(m_loadedFile, Padded());
    EXPECT_TRUE(LogHas("CXModemLoad::Run - No answer from the loader - Loader not loaded\n"));
}

TEST_F(FirmwareLoadRoad, an_engine_with_old_firmware_is_switched_to_its_loader_loaded_and_identified_anew)
{
    // The firmware file names the version it brings on its first line.
    const std::string firmware = "QL2.00\r\n" + std::string(m_firmware.begin(), m_firmware.end());
    WriteFile(m_firmwarePath, firmware);
    WantUpgrade();
    // Without the space, to match the version the file names on its first line.
    SetValue("Settings", "TRLFWV QL Version", std::string("QL2.00"));
    StartDebugService();

    hidsim::UpgradableEngine engine;
    engine.firmware = "QL1.00";
    engine.serial = "0013B00042";
    engine.loaderVersion = kLoaderVersion;
    engine.readyIntervalMs = 20;
    std::unique_ptr<hidsim::DeviceModel> device = hidsim::MakeUpgradableEngine(engine);
    m_player = std::make_unique<hidsim::Player>(*device, 43, nullptr, m_stop);
    ASSERT_TRUE(m_player->Plug());
    // WaitUntil blocks this thread, so a second thread serves the device until `served` is set.
    std::atomic<bool> served{false};
    std::thread serve([&] {
        while (!served)
            m_player->Serve(10);
    });
    // The loader's manager keeps its slot until its last waits after 0xE7
    // are over; by then the engine may already be back.
    const bool found = WaitUntil([&] {
        return LogHas("Not Required - Correct Version Found (QL2.00)") &&
               common::testing::CountOf(LogText(), "DeviceInfoStoreRemove - Removed") >= 2;
    }, 60000);
    const std::string STX = "\x02", ETX = "\x03", ESC = "\x1b";
    std::string reply;
    // The Q command is asked only once the engine was found again.
    if (found && m_host.Write(STX + ESC + "Q" + ETX))
        reply = m_host.ReadReply(300, 20000);
    // The thread is joined before the player goes, so it never serves a destroyed player.
    served = true;
    serve.join();
    m_player.reset();
    // Asserted only after the join: an ASSERT failing earlier would leave the thread joinable, and
    // destroying a joinable std::thread ends the program.
    ASSERT_TRUE(found) << LogText();
    EXPECT_TRUE(LogHas("HHPHidManager::FirmwareUpgrade - Switched to loader\n"));
    EXPECT_TRUE(LogHas("CXModemLoad::Run - Load Complete - Successful\n"));
    // The new engine's Q reply carries the loaded version and its serial number.
    EXPECT_NE(reply.find("#PVQL2.00#"), std::string::npos) << reply;
    EXPECT_NE(reply.find("#SN0013B00042#"), std::string::npos) << reply;
}
