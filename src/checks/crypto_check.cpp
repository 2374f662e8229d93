#include "checks/crypto_check.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "checks/check_table.h"
#include "checks/group_check.h"
#include "checks/round_finding.h"
#include "common/aligned_room.h"
#include "common/first_difference.h"
#include "common/json_text.h"
#include "common/plain_crypto.h"
#include "placement/processor_set.h"
#include "run/processor_tally.h"
#include "system/standard_error.h"
#include "units/group_rounds.h"

namespace {

enum { chain_blocks = 32, chain_bytes = chain_blocks * aes_block_bytes, chain_words = chain_bytes / 4 };

// A chain a worker leaves for another: its seed (the key, the first block
// and the plain text all come from it), the processor that encrypted it,
// and its blocks; written under a sequence number, odd while it is being
// written, on lines of its own. The mark before the blocks lets a fault
// helper find them.
struct alignas(64) chain_box {
    std::uint64_t mark[2];
    std::atomic<std::uint32_t> sequence;
    std::atomic<std::uint32_t> seed_low, seed_high;
    std::atomic<std::int32_t> made_on, made_on_group;
    std::atomic<std::uint32_t> blocks[chain_words];
};
constexpr std::uint64_t chain_mark_words[2] = {0x2064616f6c636576ull, 0x21736e6961686320ull};  // "vecload  chains!"

struct {
    chain_box* boxes;
    int box_count;
    const block_cipher* cipher;
    const char* cipher_name;
    std::atomic<unsigned long long> chains, crossed, failed;
} plan = {};

struct crypto_state {
    group_state groups;
    std::uint64_t seed;
    unsigned turn;
    bool chain_failed;          // a chain came back wrong in this turn
    std::uint64_t failed_seed;  // the last one's
    std::uint8_t plain[chain_bytes], cipher[chain_bytes], back[chain_bytes];
};

// The key, the block the chain starts from and the plain text, all from
// `seed`; the round keys by the plain expansion.
struct chain_input {
    std::uint8_t round_keys[aes_round_keys * aes_block_bytes];
    std::uint8_t start[aes_block_bytes];
};
chain_input make_chain_input(std::uint64_t seed, std::uint8_t* plain)
{
    chain_input input = {};
    std::uint64_t state = seed;
    std::uint8_t key[aes_block_bytes];
    for (int i = 0; i < aes_block_bytes; i += 8) {
        const std::uint64_t a = next_operand(state), b = next_operand(state);
        std::memcpy(key + i, &a, 8);
        std::memcpy(input.start + i, &b, 8);
    }
    expand_aes_key(key, input.round_keys);
    for (int i = 0; i < chain_bytes; i += 8) {
        const std::uint64_t word = next_operand(state);
        std::memcpy(plain + i, &word, 8);
    }
    return input;
}

std::uint64_t load_word(const std::uint8_t* at)
{
    std::uint64_t word;
    std::memcpy(&word, at, 8);
    return word;
}

// The finding of a chain that came back wrong: the block's first wrong
// word, found against due, blamed on `blamed`, which the line names first;
// the record keeps where it was made and where found.
finding describe_chain_fault(const wrong_chain& chain, const char* instruction, const std::uint8_t* found_bytes,
                             const std::uint8_t* due_bytes, processor_number blamed)
{
    // The word that holds the first wrong byte; the last where none is.
    const auto bytes = static_cast<std::size_t>(chain.bytes);
    const std::size_t first = find_first_difference(found_bytes, due_bytes, bytes);
    const int at = static_cast<int>((first < bytes ? first : bytes - 1) / 8 * 8);
    round_fault fault = {};
    note_round_fault(&fault, instruction, 0, 0, 0, load_word(found_bytes + at), load_word(due_bytes + at));
    finding found = describe_round_fault("crypto, ", chain.cipher, fault, chain.made_on, chain.found_on);
    found.head.before = blamed;
    found.head.blamed = blamed;
    add_field(found.values[0], {.key = "seed",
                                .before = " the chain of seed ",
                                .form = field_word,
                                .number = static_cast<long long>(chain.seed),
                                .attached = true});
    add_field(found.values[0], {.key = "block", .before = "block ", .number = at / aes_block_bytes});
    found.head.then = ", decrypted on ";
    return found;
}

// Which was wrong where `back` is not `plain`: the cipher text against the
// plain cipher's, else the decryption.
void report_chain(check_worker& worker, std::uint64_t seed, const chain_input& input, const std::uint8_t* plain,
                  const std::uint8_t* cipher, const std::uint8_t* back, processor_number made_on,
                  processor_number found_on)
{
    plan.failed.fetch_add(1, std::memory_order_relaxed);
    std::uint8_t due[chain_bytes];
    encrypt_aes_chain(input.round_keys, input.start, plain, due, chain_blocks);
    finding found =
        describe_wrong_chain({plan.cipher_name, seed, cipher, due, plain, back, chain_bytes, made_on, found_on});
    worker.report(worker, found, &crypto_part);
}

void count_chain(check_worker& worker, processor_number processor)
{
    count_worker_checks(worker, processor, 1);
    plan.chains.fetch_add(1, std::memory_order_relaxed);
}

// The chain another worker left, decrypted here; false where there was
// none, or it was being written.
bool read_box(chain_box& box, std::uint64_t* seed, processor_number* made_on, std::uint8_t* cipher)
{
    const std::uint32_t before = box.sequence.load(std::memory_order_acquire);
    if (before == 0 || (before & 1) != 0)
        return false;
    *seed = static_cast<std::uint64_t>(box.seed_high.load(std::memory_order_relaxed)) << 32 |
            box.seed_low.load(std::memory_order_relaxed);
    *made_on = {box.made_on_group.load(std::memory_order_relaxed), box.made_on.load(std::memory_order_relaxed)};
    for (int i = 0; i < chain_words; ++i) {
        const std::uint32_t word = box.blocks[i].load(std::memory_order_relaxed);
        std::memcpy(cipher + std::size_t{4} * i, &word, 4);
    }
    std::atomic_thread_fence(std::memory_order_acquire);
    return box.sequence.load(std::memory_order_relaxed) == before;
}

void write_box(chain_box& box, std::uint64_t seed, processor_number made_on, const std::uint8_t* cipher)
{
    const std::uint32_t sequence = box.sequence.load(std::memory_order_relaxed);
    box.sequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    box.seed_low.store(static_cast<std::uint32_t>(seed), std::memory_order_relaxed);
    box.seed_high.store(static_cast<std::uint32_t>(seed >> 32), std::memory_order_relaxed);
    box.made_on.store(made_on.number, std::memory_order_relaxed);
    box.made_on_group.store(made_on.group, std::memory_order_relaxed);
    for (int i = 0; i < chain_words; ++i) {
        std::uint32_t word;
        std::memcpy(&word, cipher + std::size_t{4} * i, 4);
        box.blocks[i].store(word, std::memory_order_relaxed);
    }
    box.sequence.store(sequence + 2, std::memory_order_release);
}

// One turn of the chain: the chain another worker left (a worker alone: its
// own last one, from wherever it ran then) decrypted here; then a new one
// made, encrypted and decrypted here, and left in this worker's box. The
// others' boxes are taken in turn, so that over the turns a chain crosses
// every distance between the workers' processors.
void take_chain_turn(crypto_state& state, check_worker& worker)
{
    const int mine = worker.number >= 0 ? worker.number % plan.box_count : 0;
    const int others = plan.box_count - 1;
    const int partner =
        others > 0 ? (mine + 1 + static_cast<int>(state.turn++ % static_cast<unsigned>(others))) % plan.box_count
                   : mine;
    std::uint64_t seed = 0;
    processor_number made_on = {-1, -1};
    if (read_box(plan.boxes[partner], &seed, &made_on, state.cipher)) {
        const chain_input input = make_chain_input(seed, state.plain);
        const processor_number here = find_processor();
        plan.cipher->decrypt_chain(input.round_keys, input.start, state.cipher, state.back, chain_blocks);
        forget_values(state.back);
        count_chain(worker, here);
        if (made_on.number != here.number || made_on.group != here.group)
            plan.crossed.fetch_add(1, std::memory_order_relaxed);
        if (std::memcmp(state.back, state.plain, chain_bytes) != 0) {
            state.chain_failed = true;
            state.failed_seed = seed;
            report_chain(worker, seed, input, state.plain, state.cipher, state.back, made_on, here);
        }
    }
    state.seed = next_operand(state.seed);
    const chain_input input = make_chain_input(state.seed, state.plain);
    const processor_number before = find_processor();
    plan.cipher->encrypt_chain(input.round_keys, input.start, state.plain, state.cipher, chain_blocks);
    plan.cipher->decrypt_chain(input.round_keys, input.start, state.cipher, state.back, chain_blocks);
    forget_values(state.back);
    const processor_number after = find_processor();
    count_chain(worker, after);
    if (std::memcmp(state.back, state.plain, chain_bytes) != 0) {
        state.chain_failed = true;
        state.failed_seed = state.seed;
        report_chain(worker, state.seed, input, state.plain, state.cipher, state.back, before, after);
        return;
    }
    // Left only where one processor made it whole.
    if (before.number == after.number && before.group == after.group)
        write_box(plan.boxes[mine], state.seed, before, state.cipher);
}

const char* refuse_crypto(const check_launch& launch)
{
    return refuse_groups(group_crypto, launch);
}

bool plan_crypto(const check_launch& launch)
{
    if (!plan_groups(group_crypto, launch))
        return false;
    const group_table table = find_instruction_groups();
    for (int i = 0; i < table.count && !plan.cipher; ++i)
        if (table.groups[i].check == group_crypto && table.groups[i].cipher &&
            meets_needs(launch.facts, table.groups[i].needs)) {
            plan.cipher = table.groups[i].cipher;
            plan.cipher_name = table.groups[i].name;
        }
    if (!plan.cipher)
        return true;
    plan.box_count = launch.workers > 0 ? launch.workers : 1;
    plan.boxes = make_aligned_array<chain_box>(static_cast<size_t>(plan.box_count));
    if (!plan.boxes) {
        tell_user("vecload: there is no room for the chains the crypto check leaves between workers\n");
        return false;
    }
    for (int i = 0; i < plan.box_count; ++i)
        std::memcpy(plan.boxes[i].mark, chain_mark_words, sizeof plan.boxes[i].mark);
    return true;
}

void start_crypto(void* room, check_worker& worker)
{
    auto& state = *static_cast<crypto_state*>(room);
    start_groups(&state.groups, worker);
    state.seed = state.groups.seed ^ 0xc4a1u;
    state.turn = 0;
    state.chain_failed = false;
}

void take_crypto_turn(void* room, check_worker& worker)
{
    auto& state = *static_cast<crypto_state*>(room);
    const long long until = read_clock_ns() + group_turn_ns;
    state.chain_failed = false;
    state.groups.failed_group = -1;
    do {
        const instruction_group& group = take_group_round(group_crypto, state.groups, worker, "crypto, ", &crypto_part);
        if (group.cipher && plan.cipher)
            take_chain_turn(state, worker);
    } while (read_clock_ns() < until);
}

// A chain that came back wrong, made again from its seed, encrypted and
// decrypted here, and held to the plain cipher's text; else the turn's
// failed round.
int retest_crypto(void* room, check_worker&)
{
    auto& state = *static_cast<crypto_state*>(room);
    if (!state.chain_failed)
        return retest_group_failure(group_crypto, state.groups);
    const chain_input input = make_chain_input(state.failed_seed, state.plain);
    plan.cipher->encrypt_chain(input.round_keys, input.start, state.plain, state.cipher, chain_blocks);
    plan.cipher->decrypt_chain(input.round_keys, input.start, state.cipher, state.back, chain_blocks);
    forget_values(state.back);
    std::uint8_t due[chain_bytes];
    encrypt_aes_chain(input.round_keys, input.start, state.plain, due, chain_blocks);
    return std::memcmp(state.back, state.plain, chain_bytes) != 0 || std::memcmp(state.cipher, due, chain_bytes) != 0
               ? 1
               : 0;
}

// The groups and their rounds, and the chains: how many were checked, how
// many of them had been encrypted on another processor, how many came back
// wrong.
void append_crypto_part(line_buffer& line, const part_reading&)
{
    append_groups(group_crypto, line);
    append_key(line, "chains");
    append(line, "{\"cipher\":");
    if (plan.cipher)
        append_json_string(line, plan.cipher_name);
    else
        append(line, "null");
    append_key(line, "checked");
    append_decimal(line, plan.chains.load(std::memory_order_relaxed));
    append_key(line, "crossed");
    append_decimal(line, plan.crossed.load(std::memory_order_relaxed));
    append_key(line, "failed");
    append_decimal(line, plan.failed.load(std::memory_order_relaxed));
    append(line, "}");
}

}  // namespace

finding describe_wrong_chain(const wrong_chain& chain)
{
    const size_t bytes = static_cast<size_t>(chain.bytes);
    if (std::memcmp(chain.cipher_text, chain.due, bytes) != 0)
        return describe_chain_fault(chain, "encrypted", chain.cipher_text, chain.due, chain.made_on);
    return describe_chain_fault(chain, "decrypted", chain.back, chain.plain, chain.found_on);
}

const record_part crypto_part = {"crypto", append_crypto_part, nullptr};

const check_row crypto_row = {
    .name = "crypto",
    .help = "the AES, carry-less product, SHA-256 and CRC32 instructions",
    .one_check = "a round of one group, or a chain between workers",
    .refuse = refuse_crypto,
    .plan = plan_crypto,
    .state_bytes = sizeof(crypto_state),
    .start = start_crypto,
    .timing = turn_by_share,
    .share = 0.05,
    .take_turn = take_crypto_turn,
    .retest = retest_crypto,
    .part = &crypto_part,
};
