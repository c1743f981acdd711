/*
 * Keeps every decoder in one process-wide table keyed by handle, handing out handles from 0x1000
 * upward. Each call finds its decoder under the table's lock and then calls KitDecoder after that
 * lock is released. Exceptions from creating or decoding become 0 or kFailed, so none leaves these
 * noexcept functions.
 */
#include "CortexKit.h"

#include "KitDecoder.h"

#include <map>
#include <memory>
#include <mutex>

namespace cortexkit {

namespace {

// The decoders of the process, by handle; they live until the process ends.
struct DecoderTable {
    std::mutex lock;
    std::map<Handle, std::unique_ptr<KitDecoder>> decoders;
    // Starting above 0 keeps 0 free to mean that creation failed.
    Handle next = 0x1000;
};

DecoderTable& Table()
{
    static DecoderTable table;
    return table;
}

KitDecoder* Find(Handle handle)
{
    DecoderTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.decoders.find(handle);
    // The lock ends here, but entries are never erased, so the pointer stays usable.
    return it == t.decoders.end() ? nullptr : it->second.get();
}

} // namespace

Handle CreateDecoder() noexcept
{
    try {
        auto decoder = std::make_unique<KitDecoder>();
        DecoderTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        // Taken under the lock, so two threads never get the same handle.
        const Handle handle = t.next++;
        t.decoders.emplace(handle, std::move(decoder));
        return handle;
    } catch (...) {
        // Any exception, such as a failed allocation, is reported as the 0 handle.
        return 0;
    }
}

int SetProperty(Handle handle, int id, Value value) noexcept
{
    KitDecoder* d = Find(handle);
    return d == nullptr ? kBadHandle : d->Set(id, value);
}

int GetProperty(Handle handle, int id, void* out) noexcept
{
    KitDecoder* d = Find(handle);
    return d == nullptr ? kBadHandle : d->Get(id, out);
}

int Decode(Handle handle) noexcept
{
    KitDecoder* d = Find(handle);
    if (d == nullptr)
        return kBadHandle;
    try {
        return d->Decode(handle);
    } catch (...) {
        // Any exception from the decode is reported as kFailed.
        return kFailed;
    }
}

} // namespace cortexkit
