// The checks of the processor's other units: each group of instructions
// this machine has, its rounds (the results made, then checked) beside the
// same rounds making their results alone, in results per ns; the x87
// transcendentals' slices checked against their model's values beside
// their making alone; and the AES chain encrypted, decrypted and compared
// beside encrypting and decrypting it alone. Measured in pairs side by
// side, every comparison's pairs in turn. A ratio near 1 means the check
// costs the instructions little.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../paired_ratio.h"
#include "common/plain_crypto.h"
#include "units/instruction_groups.h"

namespace {

const char* const check_names[group_check_count] = {"scalar", "fpu", "convert", "crypto"};

side_pair compare_rounds(const instruction_group& group)
{
    auto room = std::make_shared<round_room>();
    const auto side = [room, &group](bool unchecked) {
        return time_side(
            [room, &group, unchecked](unsigned long long count) {
                for (unsigned long long round = 0; round < count; ++round) {
                    room->seed = round * 0x9e3779b97f4a7c15ull;
                    room->unchecked = unchecked;
                    round_fault fault = {};
                    if (group.run_round(*room, &fault) != 0)
                        std::fprintf(stderr, "group_rate: %s found %s wrong\n", group.name, fault.instruction);
                }
            },
            round_values);
    };
    return {side(false), side(true), nullptr};
}

side_pair compare_agreed(const agreed_values& agreed)
{
    constexpr int slice = int{round_values} / int{value_words};
    auto due = std::make_shared<std::vector<std::uint64_t>>(static_cast<size_t>(agreed.count) * value_words);
    agreed.make(0, agreed.count, due->data());
    auto found = std::make_shared<std::vector<std::uint64_t>>(static_cast<size_t>(slice) * value_words);
    const auto side = [due, found, &agreed](bool checked) {
        return time_side(
            [due, found, &agreed, checked](unsigned long long count) {
                for (unsigned long long turn = 0; turn < count; ++turn) {
                    const int from = static_cast<int>(turn * slice % static_cast<unsigned long long>(agreed.count));
                    const int here = from + slice <= agreed.count ? slice : agreed.count - from;
                    agreed.make(from, here, found->data());
                    if (checked &&
                        std::memcmp(found->data(), due->data() + static_cast<std::size_t>(value_words) * from,
                                    sizeof(std::uint64_t) * value_words * here) != 0)
                        std::fprintf(stderr, "group_rate: an agreed value differs\n");
                }
            },
            slice);
    };
    return {side(true), side(false), nullptr};
}

side_pair compare_chain(const block_cipher& cipher)
{
    enum { blocks = 32, bytes = blocks * aes_block_bytes };
    struct chain {
        std::uint8_t keys[aes_round_keys * aes_block_bytes], start[aes_block_bytes] = {}, plain[bytes] = {},
                                                             cipher[bytes], back[bytes];
    };
    auto room = std::make_shared<chain>();
    const std::uint8_t key[aes_block_bytes] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    expand_aes_key(key, room->keys);
    const auto side = [room, &cipher](bool checked) {
        return time_side(
            [room, &cipher, checked](unsigned long long count) {
                for (unsigned long long turn = 0; turn < count; ++turn) {
                    room->plain[turn % bytes] ^= 1;
                    cipher.encrypt_chain(room->keys, room->start, room->plain, room->cipher, blocks);
                    cipher.decrypt_chain(room->keys, room->start, room->cipher, room->back, blocks);
                    if (checked && std::memcmp(room->back, room->plain, bytes) != 0)
                        std::fprintf(stderr, "group_rate: the chain came back wrong\n");
                }
            },
            blocks);
    };
    return {side(true), side(false), nullptr};
}

}  // namespace

int main()
{
    const group_table table = find_instruction_groups();
    const vector_facts facts = read_vector_facts();
    std::vector<side_pair> comparisons;
    std::vector<std::string> names;
    for (int i = 0; i < table.count; ++i) {
        const instruction_group& group = table.groups[i];
        if (!meets_needs(facts, group.needs))
            continue;
        const std::string name = std::string(check_names[group.check]) + " " + group.name;
        if (group.run_round) {
            comparisons.push_back(compare_rounds(group));
            names.push_back(name + ": rounds checked beside made alone");
        }
        if (group.agreed) {
            comparisons.push_back(compare_agreed(*group.agreed));
            names.push_back(name + ": agreed values checked beside made alone");
        }
        if (group.cipher) {
            comparisons.push_back(compare_chain(*group.cipher));
            names.push_back(name + ": a chain checked beside encrypted and decrypted alone");
        }
    }
    const std::vector<paired_ratio> ratios = measure_paired_ratios(comparisons);
    for (size_t i = 0; i < ratios.size(); ++i)
        print_paired_ratio(names[i].c_str(), ratios[i]);
    return 0;
}
