/*
 * Builds and keeps one flat-field corrector per backlight index from a calibration source.
 * LoadContexts reads the source into one context per index, and CreateFlatteners turns each
 * context into a corrector through MakeFlattener and the kind's TypeFor. Apply, IsValid and
 * FlattenerType then reach a corrector by index through GetFlattener. The concrete loaders load in
 * their constructors. The verbose loader forwards every call to the loader it owns, so its own map
 * stays empty.
 */
#include "FlatfieldLoader.h"

#include "NvramHidInterface.h"
#include "Root.h"
#include "debug/DebugOutput.h"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <string>
#include <vector>

// Each corrector is cloned, so a copy owns its own gain maps, which Apply may later replace by
// stretched ones.
FlatfieldLoader::FlatfieldLoader(const FlatfieldLoader& other)
{
    for (const auto& [index, flattener] : other.flatteners)
        flatteners[index] = flattener->Clone();
}

void FlatfieldLoader::CreateFlatteners(const std::map<int, FlattenerContext>& contexts)
{
    // Indices missing from contexts keep their present corrector, and a failed build puts a
    // FlattenerNull in the slot.
    for (const auto& [index, context] : contexts)
        flatteners[index] = MakeFlattener(TypeFor(index), context);
}

void FlatfieldLoader::Reload()
{
    CreateFlatteners(LoadContexts());
}

bool FlatfieldLoader::Apply(int index, const cv::Mat& source, cv::Mat& destination)
{
    // The result comes through the virtual IsValid. An index with no corrector gets a
    // FlattenerNull here, which gives false and a plain copy.
    const bool result = IsValid(index);
    GetFlattener(index).Apply(source, destination);
    return result;
}

bool FlatfieldLoader::IsValid(int index)
{
    return GetFlattener(index).IsValid();
}

std::string FlatfieldLoader::FlattenerType(int index)
{
    return GetFlattener(index).Name();
}

Flattener& FlatfieldLoader::GetFlattener(int index)
{
    // operator[] inserts an empty slot for a new index, and that slot is then filled, so every
    // index asked for keeps a corrector from then on.
    std::unique_ptr<Flattener>& slot = flatteners[index];
    if (!slot)
        slot = std::make_unique<FlattenerNull>();
    return *slot;
}

FlatfieldProfileLoader::FlatfieldProfileLoader(CHIDInterface* link) : m_link(link)
{
    // Inside a constructor, virtual calls go to this class's own LoadContexts and TypeFor, never
    // to a derived class's.
    Reload();
}

std::map<int, FlattenerContext> FlatfieldProfileLoader::LoadContexts()
{
    std::map<int, FlattenerContext> contexts;
    NvramHidInterface nvram(m_link);
    for (int index = 0; index < 2; ++index) {
        // The context is inserted before the read, so an index whose read fails still gets one,
        // with an empty profile that makes MakeFlattener fall back to a FlattenerNull.
        FlattenerContext& context = contexts[index];
        std::vector<uint8_t> bytes(kProfileBytes, 0);
        // A range that did not read whole gives no profile: its index copies.
        if (nvram.ReadRange(kProfileBlocks[index], 0, kProfileBytes, bytes.data()) == 0) {
            platform::OutputDebugText("Flat-field profile of backlight index " + std::to_string(index) +
                                      " not read from NVRAM block " + std::to_string(kProfileBlocks[index]) + "\n");
            continue;
        }
        // Each byte becomes one column value from 0 to 255, and divisor stays 0, which is read as
        // 1.
        context.profile.assign(bytes.begin(), bytes.end());
    }
    return contexts;
}

std::unique_ptr<FlatfieldLoader> FlatfieldProfileLoader::Clone() const
{
    // new is used rather than make_unique because the copy constructor is protected; the copy
    // shares m_link.
    return std::unique_ptr<FlatfieldLoader>(new FlatfieldProfileLoader(*this));
}

FlatfieldProfileGreyIrLoader::FlatfieldProfileGreyIrLoader(CHIDInterface* link)
    : FlatfieldProfileLoader(link, NoLoad{})
{
    Reload();
}

std::unique_ptr<FlatfieldLoader> FlatfieldProfileGreyIrLoader::Clone() const
{
    return std::unique_ptr<FlatfieldLoader>(new FlatfieldProfileGreyIrLoader(*this));
}

Flatfield2DLoader::Flatfield2DLoader(std::string folder) : m_folder(std::move(folder))
{
    Reload();
}

std::string Flatfield2DLoader::TemplatePath(int n) const
{
    return (std::filesystem::path(m_folder) / ("tmpl_" + std::to_string(n) + ".png")).string();
}

std::map<int, FlattenerContext> Flatfield2DLoader::LoadContexts()
{
    std::map<int, FlattenerContext> contexts;
    for (int n = 0; n < kTemplates; ++n) {
        // A file that cannot be read gives an empty image, and so no gain.
        try {
            contexts[n].image = cv::imread(TemplatePath(n), cv::IMREAD_COLOR);
        } catch (const cv::Exception&) {
            contexts[n].image.release();
        }
    }
    return contexts;
}

std::unique_ptr<FlatfieldLoader> Flatfield2DLoader::Clone() const
{
    return std::unique_ptr<FlatfieldLoader>(new Flatfield2DLoader(*this));
}

FlatfieldLoaderVerbose::FlatfieldLoaderVerbose(std::unique_ptr<FlatfieldLoader> inner) : m_inner(std::move(inner)) {}

FlatfieldLoaderVerbose::~FlatfieldLoaderVerbose()
{
    platform::OutputDebugText("FlattenerProfileLoader is destroyed now!\n");
}

std::map<int, FlattenerContext> FlatfieldLoaderVerbose::LoadContexts()
{
    platform::OutputDebugText("Loading Flattener Contexts\n");
    // Because the inner loader's contexts are returned, Reload on this wrapper reads the inner
    // source and, through the forwarded CreateFlatteners, builds with the inner TypeFor.
    return m_inner->LoadContexts();
}

void FlatfieldLoaderVerbose::CreateFlatteners(const std::map<int, FlattenerContext>& contexts)
{
    platform::OutputDebugText("Creating Flatteners");
    m_inner->CreateFlatteners(contexts);
}

std::unique_ptr<FlatfieldLoader> FlatfieldLoaderVerbose::Clone() const
{
    return std::make_unique<FlatfieldLoaderVerbose>(m_inner->Clone());
}

bool FlatfieldLoaderVerbose::Apply(int index, const cv::Mat& source, cv::Mat& destination)
{
    platform::OutputDebugText("Applying Flattener ... ");
    const bool result = IsValid(index);
    // The inner corrector is applied, not one from this loader's own map; IsValid above has
    // already logged an invalid one.
    m_inner->GetFlattener(index).Apply(source, destination);
    return result;
}

bool FlatfieldLoaderVerbose::IsValid(int index)
{
    const bool valid = m_inner->IsValid(index);
    if (!valid)
        platform::OutputDebugText("Flattener is invalid or Null.\n");
    return valid;
}

std::string FlatfieldLoaderVerbose::FlattenerType(int index)
{
    const std::string name = m_inner->FlattenerType(index);
    platform::OutputDebugText("FlattenerType: " + name + ", backlight index: " + std::to_string(index) + "\n");
    return name;
}

Flattener& FlatfieldLoaderVerbose::GetFlattener(int index)
{
    return m_inner->GetFlattener(index);
}

std::unique_ptr<FlatfieldLoader> MakeFlatfieldLoader(int type, CHIDInterface* link)
{
    platform::OutputDebugText("Creating Flattener Loader\n");
    switch (type) {
    case 1: return std::make_unique<FlatfieldLoaderVerbose>(std::make_unique<FlatfieldProfileLoader>(link));
    case 2:
        return std::make_unique<FlatfieldLoaderVerbose>(std::make_unique<Flatfield2DLoader>(
            (std::filesystem::path(platform::RootDirectory()) / "FFC_calibration").string()));
    default: return nullptr;
    }
}
