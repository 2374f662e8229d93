// A machine's files held in memory, path by path, for the readers that take
// a file's text and a folder's names through callbacks.
#pragma once

#include <cstring>
#include <map>
#include <set>
#include <string>

using file_tree = std::map<std::string, std::string>;

// The text of `path` in the tree (`context`), from malloc, or null.
inline char* read_from_tree(const char* path, void* context)
{
    const auto& tree = *static_cast<const file_tree*>(context);
    const auto found = tree.find(path);
    return found == tree.end() ? nullptr : strdup(found->second.c_str());
}

// The names right below `path` of every file in the tree under it, a line
// each, from malloc, or null where there are none.
inline char* list_from_tree(const char* path, void* context)
{
    const auto& tree = *static_cast<const file_tree*>(context);
    const std::string folder = std::string(path) + "/";
    std::set<std::string> names;
    for (const auto& file : tree)
        if (file.first.compare(0, folder.size(), folder) == 0)
            names.insert(file.first.substr(folder.size(), file.first.find('/', folder.size()) - folder.size()));
    if (names.empty())
        return nullptr;
    std::string text;
    for (const auto& name : names)
        text += name + "\n";
    return strdup(text.c_str());
}
