#pragma once
// The tree of grep generations, without widgets: descendant and depth tests,
// where a new tab goes, and the order in which stored generations are
// revisited. Parent links can come from a damaged database (cycles, a
// generation stored with two parents), so every walk is bounded.

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <QString>
#include <QVariant>

namespace trawlex {

// (root_id, grep_id) of one grep generation.
using GrepKey = std::pair<long long, long long>;
// Each generation's parent grep_id (null for a root search).
using GrepParentMap = std::map<GrepKey, std::optional<long long>>;

// Whether key descends from ancestor within one lineage (a key is not its own
// descendant).
bool grep_is_descendant(const GrepParentMap& parents, const GrepKey& key, const GrepKey& ancestor);
// Steps up to a root search (0 for a root search itself).
int grep_depth(const GrepParentMap& parents, const GrepKey& key);
// Index where a child of parent goes, given the keys of the tab pages from
// left to right (std::nullopt for a page that is not a grep tab): after the
// parent and its present descendants; the end for a root search or a parent
// without a tab.
int grep_insert_index(const std::vector<std::optional<GrepKey>>& pages,
                      const GrepParentMap& parents, const std::optional<GrepKey>& parent);

// A generation as the window's grep target list shows it, and the command
// line names it: four spaces per level of depth, "└ " below the top level,
// then the whole (untruncated) tab label.
QString grep_target_text(const GrepParentMap& parents, const GrepKey& key, const QString& grep_word);

// One stored generation as the rebuild sees it.
struct GrepGeneration {
    GrepKey key;
    std::optional<long long> parent;
    QString word;
};
// The order in which the rebuild creates tabs: each lineage in ascending
// root_id, its root searches in ascending grep_id, each followed depth-first
// by its children in ascending grep_id. A generation whose parent chain does
// not reach a root search is left out; every generation is visited at most
// once, whatever the parent links hold.
std::vector<GrepGeneration> grep_rebuild_order(const std::vector<GrepGeneration>& generations);

// A grep key as item data (of the grep target list), and back; std::nullopt
// for the null data of the "FileList" entry.
QVariant grep_key_variant(const GrepKey& key);
std::optional<GrepKey> grep_key_from_variant(const QVariant& data);

}  // namespace trawlex
