/*
 * Finds and records shared buffers by weak reference; find drops an entry whose buffer expired,
 * and add replaces any entry under its key.
 */
#include "data/MSampleCache.h"

std::shared_ptr<const MSampleData> MSampleCache::find(const Key& key)
{
    const auto found = entries.find(key);
    if (found == entries.end())
        return nullptr;
    std::shared_ptr<const MSampleData> live = found->second.lock();
    if (!live)
        entries.erase(found);
    return live;
}

void MSampleCache::add(const Key& key, const std::shared_ptr<const MSampleData>& data)
{
    entries[key] = data;
}
