/*
 * Keeps the list of usable processors and an index from each processor to its position in that
 * list. make_processor_set fills both, and the lookups only read them. The list is published last,
 * so where listing or allocation fails it stays empty and lookups find nothing.
 */
#include "placement/processor_set.h"

#include <cstdlib>

namespace {

processor_places known = {nullptr, 0};
// The position in `known` of each processor by its key; -1 for none.
int* positions = nullptr;
int key_count = 0;

// Windows numbers processors within groups of at most 64.
int key_of(processor_number processor)
{
    // Group 1, number 3 gives 67; with a negative group the number alone is the key.
    return processor.group >= 0 ? processor.group * 64 + processor.number : processor.number;
}

}  // namespace

void make_processor_set()
{
    const int listed = list_usable_processors(nullptr, 0);
    if (listed <= 0)
        return;
    auto* list = static_cast<processor_number*>(std::calloc(static_cast<size_t>(listed), sizeof(processor_number)));
    auto* places = static_cast<processor_place*>(std::calloc(static_cast<size_t>(listed), sizeof(processor_place)));
    const int count = list && places ? list_usable_processors(list, listed) : 0;
    int most = 0;
    // The second listing may report more than the first made room for; then none of it is taken.
    for (int i = 0; i < count && count <= listed; ++i) {
        places[i].processor = list[i];
        most = key_of(list[i]) > most ? key_of(list[i]) : most;
    }
    std::free(list);
    positions = count > 0 && count <= listed
                    ? static_cast<int*>(std::malloc(sizeof(int) * (static_cast<size_t>(most) + 1)))
                    : nullptr;
    if (!positions) {
        std::free(places);
        return;
    }
    key_count = most + 1;
    for (int key = 0; key < key_count; ++key)
        positions[key] = -1;
    for (int i = 0; i < count; ++i)
        positions[key_of(places[i].processor)] = i;
    read_processor_places(places, count);
    known = {places, count};
}

processor_places find_processor_places()
{
    return known;
}

int find_processor_position(processor_number processor)
{
    const int key = processor.number >= 0 ? key_of(processor) : -1;
    const int position = key >= 0 && key < key_count ? positions[key] : -1;
    // A processor outside the set gets known.count, one past the last position, so callers must
    // compare before indexing.
    return position >= 0 ? position : known.count;
}
