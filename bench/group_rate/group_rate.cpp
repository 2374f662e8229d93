// The checks of the processor's other units: each group of instructions
// this machine has, its rounds (the results made, then checked) beside the
// same rounds making their results alone, in results per ns; the x87
// transcendentals' slices checked against their model's values beside
// their making alone; and the AES chain encrypted, decrypted and compared
// beside encrypting and decrypting it alone. Measured in pairs side by
// side, every comparison's pairs in turn. A ratio near 1 means the check
// costs the instructions little. Then, for each group whose main
// instruction this family's group_limits file knows, that instruction's
// instances per cycle in the rounds checked and made alone, beside a loop
// of it alone: how near the rounds keep its unit to its pace. Cycles are
// the clock probe's, a chain of dependent additions of one cycle each.
// `group_rate WORDS` measures only the groups whose names hold WORDS.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../paired_ratio.h"
#include "common/plain_crypto.h"
#include "group_limits.h"
#include "units/instruction_groups.h"
#include "worker/clock_probe.h"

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

// The median of a side's runs, in its operations per ns.
double measure_median(const measured_side& side)
{
    enum { runs = 7 };
    double rates[runs];
    for (double& rate : rates)
        rate = side();
    std::sort(rates, rates + runs);
    return rates[runs / 2];
}

// The instruction's instances per cycle in the rounds, checked and made
// alone, beside its loop alone, each at the clock measured beside it.
void print_pace(const group_pace& pace, const side_pair& rounds)
{
    const measured_side alone = time_side(pace.run_alone, limit_batch);
    const auto per_cycle = [](double per_ns) {
        const long long khz = measure_clock_khz();
        return khz > 0 ? per_ns * 1e6 / static_cast<double>(khz) : 0;
    };
    const double per_round = static_cast<double>(pace.per_round) / static_cast<double>(int{round_values});
    const double checked = per_cycle(measure_median(rounds.first) * per_round);
    const double made = per_cycle(measure_median(rounds.second) * per_round);
    const double limit = per_cycle(measure_median(alone));
    std::printf("  %s, %d a round: %.3f a cycle checked, %.3f made alone, %.3f alone in a loop (%.2f of it checked)\n",
                pace.instruction, pace.per_round, checked, made, limit, limit > 0 ? checked / limit : 0);
}

}  // namespace

int main(int argc, char** argv)
{
    const group_table table = find_instruction_groups();
    const vector_facts facts = read_vector_facts();
    std::vector<side_pair> comparisons;
    std::vector<std::string> names;
    std::vector<const group_pace*> paces;
    for (int i = 0; i < table.count; ++i) {
        const instruction_group& group = table.groups[i];
        if (!meets_needs(facts, group.needs))
            continue;
        const std::string name = std::string(check_names[group.check]) + " " + group.name;
        if (argc > 1 && name.find(argv[1]) == std::string::npos)
            continue;
        if (group.run_round) {
            comparisons.push_back(compare_rounds(group));
            names.push_back(name + ": rounds checked beside made alone");
            paces.push_back(find_group_pace(name.c_str()));
        }
        if (group.agreed) {
            comparisons.push_back(compare_agreed(*group.agreed));
            names.push_back(name + ": agreed values checked beside made alone");
            paces.push_back(nullptr);
        }
        if (group.cipher) {
            comparisons.push_back(compare_chain(*group.cipher));
            names.push_back(name + ": a chain checked beside encrypted and decrypted alone");
            paces.push_back(nullptr);
        }
    }
    const std::vector<paired_ratio> ratios = measure_paired_ratios(comparisons);
    for (size_t i = 0; i < ratios.size(); ++i) {
        print_paired_ratio(names[i].c_str(), ratios[i]);
        if (paces[i])
            print_pace(*paces[i], comparisons[i]);
    }
    return 0;
}
