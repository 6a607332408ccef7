#include "platform/service/JsonSerializer.h"

namespace ow::service {

TJsonSerializer::TJsonSerializer(std::string& AOut, const TJsonWriteOptions& AOptions)
    : FWriter(AOut, AOptions.Style), FOptions(AOptions)
{
}

bool TJsonSerializer::Enter(const void* AAddress, const void* ATypeTag, std::int64_t& AId)
{
    const TKey key{AAddress, ATypeTag};
    if (FOptions.InstanceRef == TInstanceRefMode::Always) {
        auto [at, added] = FSeen.try_emplace(key, FLastId + 1);
        AId = at->second;
        if (added)
            ++FLastId;
        return added;
    }
    // The open records are the current path from the root: short, so a linear search wins.
    for (const auto& open : FOpen)
        if (open.Key == key) {
            AId = open.Id;
            return false;
        }
    AId = ++FLastId;
    FOpen.push_back({key, AId});
    return true;
}

void TJsonSerializer::Leave()
{
    if (FOptions.InstanceRef == TInstanceRefMode::IfRecursive)
        FOpen.pop_back();
}

} // namespace ow::service
