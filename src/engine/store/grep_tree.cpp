#include "engine/store/grep_tree.h"

#include <set>

#include "engine/text/text_rules.h"

namespace trawlex {

namespace {

// The parent key of key, or std::nullopt for a root search or an unknown key.
std::optional<GrepKey> parent_of(const GrepParentMap& parents, const GrepKey& key)
{
    const auto it = parents.find(key);
    if (it == parents.end() || !it->second)
        return std::nullopt;
    return GrepKey{key.first, *it->second};
}

}  // namespace

bool grep_is_descendant(const GrepParentMap& parents, const GrepKey& key, const GrepKey& ancestor)
{
    if (key.first != ancestor.first)
        return false;
    // A cycle would walk forever: no chain is longer than the map.
    GrepKey current = key;
    for (size_t steps = 0; steps <= parents.size(); ++steps) {
        const auto up = parent_of(parents, current);
        if (!up)
            return false;
        if (up->second == ancestor.second)
            return true;
        current = *up;
    }
    return false;
}

int grep_depth(const GrepParentMap& parents, const GrepKey& key)
{
    int depth = 0;
    std::set<GrepKey> seen{key};
    GrepKey current = key;
    for (;;) {
        const auto up = parent_of(parents, current);
        if (!up)
            break;
        ++depth;
        if (!seen.insert(*up).second)
            break;  // a cycle: count the steps to where it closes
        current = *up;
    }
    return depth;
}

int grep_insert_index(const std::vector<std::optional<GrepKey>>& pages,
                      const GrepParentMap& parents, const std::optional<GrepKey>& parent)
{
    const int count = int(pages.size());
    if (!parent)
        return count;
    int at = -1;
    for (int i = 0; i < count; ++i)
        if (pages[size_t(i)] == parent) {
            at = i;
            break;
        }
    if (at < 0)
        return count;
    int index = at + 1;
    while (index < count && pages[size_t(index)] &&
           grep_is_descendant(parents, *pages[size_t(index)], *parent))
        ++index;
    return index;
}

std::vector<GrepGeneration> grep_rebuild_order(const std::vector<GrepGeneration>& generations)
{
    // The later record of a key wins, as when reading the combinations in order.
    std::map<GrepKey, const GrepGeneration*> by_key;
    for (const GrepGeneration& g : generations)
        by_key[g.key] = &g;
    // Children of (root_id, parent grep_id or null), in ascending grep_id
    // (the map is ordered by key, so they arrive in order).
    std::map<std::pair<long long, std::optional<long long>>, std::vector<GrepKey>> children;
    for (const auto& [key, g] : by_key)
        children[{key.first, g->parent}].push_back(key);

    std::vector<GrepGeneration> order;
    std::set<GrepKey> visited;
    // Depth-first with an explicit stack, so a deep chain cannot exhaust the
    // call stack; a key reached twice is visited once.
    for (const auto& [key, g] : by_key) {
        if (g->parent)
            continue;
        std::vector<GrepKey> stack{key};
        while (!stack.empty()) {
            const GrepKey k = stack.back();
            stack.pop_back();
            if (!visited.insert(k).second)
                continue;
            order.push_back(*by_key.at(k));
            const auto kids = children.find({k.first, k.second});
            if (kids == children.end())
                continue;
            for (auto it = kids->second.rbegin(); it != kids->second.rend(); ++it)
                if (*it != k)
                    stack.push_back(*it);
        }
    }
    return order;
}

QVariant grep_key_variant(const GrepKey& key)
{
    return QVariant::fromValue(QList<qlonglong>{key.first, key.second});
}

std::optional<GrepKey> grep_key_from_variant(const QVariant& data)
{
    if (!data.isValid() || data.metaType() != QMetaType::fromType<QList<qlonglong>>())
        return std::nullopt;
    const auto list = data.value<QList<qlonglong>>();
    if (list.size() != 2)
        return std::nullopt;
    return GrepKey{list[0], list[1]};
}

QString grep_target_text(const GrepParentMap& parents, const GrepKey& key, const QString& grep_word)
{
    const int depth = grep_depth(parents, key);
    QString text(depth * 4, QLatin1Char(' '));
    if (depth > 0)
        text += QStringLiteral("└ ");
    return text + grep_tab_label(key.first, key.second, grep_word, false);
}

}  // namespace trawlex
