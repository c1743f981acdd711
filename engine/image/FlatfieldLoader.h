// Flat-field loaders: each reads the calibration of its backlight indices
// and owns one corrector (Flattener.h) per index, ready for Apply once built.
//
//   FlatfieldProfileLoader        profiles from the head's NVRAM: 1280 bytes
//                                 from block 5 (index 0) and from block 28
//                                 (index 1); Flattener_Profile_1D for each
//   FlatfieldProfileGreyIrLoader  the same; index 0 corrected to grey
//   Flatfield2DLoader             template images tmpl_0.png to tmpl_2.png
//                                 in a folder (indices 0 to 2); Flattener_2D
//   FlatfieldLoaderVerbose        reports every call on the debugger output
//                                 and forwards it to the loader it owns
//
// A calibration that cannot be read or gives no gain leaves its index with a
// Flattener_null, which copies frames unchanged.
#pragma once

#include "Flattener.h"

#include <map>
#include <memory>
#include <string>

class CHIDInterface;

class FlatfieldLoader {
public:
    virtual ~FlatfieldLoader() = default;

    virtual std::map<int, FlattenerContext> LoadContexts() = 0;
    // Replaces the corrector of every index in `contexts` by a new one of the
    // kind's type, built from that index's context.
    virtual void CreateFlatteners(const std::map<int, FlattenerContext>& contexts);
    // CreateFlatteners of LoadContexts.
    virtual void Reload();
    // A loader of the same kind and settings with copies of the correctors.
    virtual std::unique_ptr<FlatfieldLoader> Clone() const = 0;
    // IsValid(index), after the index's corrector applied itself to the
    // source (a copy when it is not valid).
    virtual bool Apply(int index, const cv::Mat& source, cv::Mat& destination);
    virtual bool IsValid(int index);
    virtual std::string FlattenerType(int index);
    // The corrector of the index; an index without one gets a FlattenerNull.
    virtual Flattener& GetFlattener(int index);

protected:
    FlatfieldLoader() = default;
    FlatfieldLoader(const FlatfieldLoader& other);
    FlatfieldLoader& operator=(const FlatfieldLoader&) = delete;

    // The corrector type (MakeFlattener) the kind makes for an index.
    virtual int TypeFor(int index) const = 0;

    std::map<int, std::unique_ptr<Flattener>> flatteners;
};

class FlatfieldProfileLoader : public FlatfieldLoader {
public:
    static constexpr unsigned kProfileBytes = 1280;
    static constexpr unsigned kProfileBlocks[2] = {5, 28};  // of indices 0 and 1

    // Reads the profiles at once through the head's control link.
    explicit FlatfieldProfileLoader(CHIDInterface* link);

    std::map<int, FlattenerContext> LoadContexts() override;
    std::unique_ptr<FlatfieldLoader> Clone() const override;

protected:
    struct NoLoad {};
    FlatfieldProfileLoader(CHIDInterface* link, NoLoad) : m_link(link) {}
    FlatfieldProfileLoader(const FlatfieldProfileLoader&) = default;
    int TypeFor(int) const override { return 2; }

    CHIDInterface* m_link;
};

class FlatfieldProfileGreyIrLoader : public FlatfieldProfileLoader {
public:
    explicit FlatfieldProfileGreyIrLoader(CHIDInterface* link);
    std::unique_ptr<FlatfieldLoader> Clone() const override;

protected:
    FlatfieldProfileGreyIrLoader(const FlatfieldProfileGreyIrLoader&) = default;
    int TypeFor(int index) const override { return index == 0 ? 4 : 2; }
};

class Flatfield2DLoader : public FlatfieldLoader {
public:
    static constexpr int kTemplates = 3;

    // Reads the templates at once from the folder.
    explicit Flatfield2DLoader(std::string folder);

    std::map<int, FlattenerContext> LoadContexts() override;
    std::unique_ptr<FlatfieldLoader> Clone() const override;

    // <folder>/tmpl_<n>.png
    std::string TemplatePath(int n) const;

protected:
    Flatfield2DLoader(const Flatfield2DLoader&) = default;
    int TypeFor(int) const override { return 3; }

    std::string m_folder;
};

class FlatfieldLoaderVerbose : public FlatfieldLoader {
public:
    explicit FlatfieldLoaderVerbose(std::unique_ptr<FlatfieldLoader> inner);
    ~FlatfieldLoaderVerbose() override;

    std::map<int, FlattenerContext> LoadContexts() override;
    void CreateFlatteners(const std::map<int, FlattenerContext>& contexts) override;
    std::unique_ptr<FlatfieldLoader> Clone() const override;
    bool Apply(int index, const cv::Mat& source, cv::Mat& destination) override;
    bool IsValid(int index) override;
    std::string FlattenerType(int index) override;
    Flattener& GetFlattener(int index) override;

protected:
    int TypeFor(int) const override { return 0; }

    std::unique_ptr<FlatfieldLoader> m_inner;
};

// Type 1: a verbose loader around a FlatfieldProfileLoader on the link; type
// 2: a verbose loader around a Flatfield2DLoader on FFC_calibration/ in the
// machine root; any other type: none.
std::unique_ptr<FlatfieldLoader> MakeFlatfieldLoader(int type, CHIDInterface* link);
