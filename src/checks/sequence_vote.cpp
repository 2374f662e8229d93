/*
 * Compares the end states that several processors reach from one sequence and works out which of
 * them is odd. A post goes to post_on_board, which keeps up to board_posts of them in a slot and
 * hands those not yet told to settle_sequence_vote. That vote looks at hashes alone; the full end
 * states lie beside them for the finding, where find_sequence_difference places the first mismatch
 * and describe_sequence_fault words it. The slot is shared and nothing here takes its lock, so the
 * caller must hold it throughout post_on_board.
 */
#include "checks/sequence_vote.h"

#include <cstring>

#include "common/first_difference.h"

namespace {

// The position takes no part, as posts from different positions are what is compared. Differing
// code alone makes two posts unlike, even with equal end hashes.
bool are_posts_alike(const sequence_post& first, const sequence_post& second)
{
    return first.code_hash == second.code_hash && first.end_hash == second.end_hash;
}

}  // namespace

bool are_ends_alike(const sequence_end& first, const sequence_end& second)
{
    // memcmp takes in the whole state, so bytes that should not count must hold the same value in
    // both.
    return first.trap == second.trap && first.trap_instruction == second.trap_instruction &&
           std::memcmp(&first.state, &second.state, sizeof first.state) == 0;
}

sequence_difference find_sequence_difference(const sequence_end& found, const sequence_end& due)
{
    // A trap mismatch hides one in the words or scratch, as a single place is returned. Where only
    // the instruction differs, the found and due kinds come out equal.
    if (found.trap != due.trap || found.trap_instruction != due.trap_instruction)
        return {place_trap, found.trap != trap_none ? found.trap_instruction : due.trap_instruction,
                static_cast<std::uint64_t>(found.trap), static_cast<std::uint64_t>(due.trap)};
    const std::size_t words = find_first_difference(found.state.words, due.state.words, sizeof found.state.words);
    if (words < sizeof found.state.words) {
        // The offset is in bytes: a first difference at byte 20 lies in word 20 / 8 = 2.
        const auto word = static_cast<int>(words / sizeof(std::uint64_t));
        return {place_word, word, found.state.words[word], due.state.words[word]};
    }
    const std::size_t byte = find_first_difference(found.state.scratch, due.state.scratch, sizeof found.state.scratch);
    if (byte < sizeof found.state.scratch)
        return {place_scratch, static_cast<int>(byte), found.state.scratch[byte], due.state.scratch[byte]};
    return {place_none, -1, 0, 0};
}

sequence_vote settle_sequence_vote(const sequence_post* earlier, int count, const sequence_post& mine,
                                   bool more_may_come)
{
    // With nothing to compare with, the answer is alike as well; only the count tells the two
    // cases apart.
    if (count <= 0)
        return {sequence_alike, -1};
    int agreeing = 0, odd = -1, unlike = 0;
    bool earlier_alike = true;
    for (int i = 0; i < count; ++i) {
        // Holding each to the first is enough, since likeness is equality of hashes and carries
        // over from post to post.
        earlier_alike = earlier_alike && are_posts_alike(earlier[i], earlier[0]);
        if (are_posts_alike(earlier[i], mine)) {
            ++agreeing;
        } else {
            ++unlike;
            odd = i;
        }
    }
    if (unlike == 0)
        return {sequence_alike, -1};
    // Here mine differs from all the earlier posts, which agree among themselves. Two or more
    // outvote it; a single one cannot, so the pair waits if another processor may come.
    if (earlier_alike)
        return count >= 2 ? sequence_vote{sequence_mine_odd, -1}
                          : sequence_vote{more_may_come ? sequence_waiting : sequence_unsettled, -1};
    // The earlier disagreed: one alone against the rest, who side with mine, is odd.
    if (agreeing >= 1 && unlike == 1)
        return {sequence_earlier_odd, odd};
    // Earlier A and B with mine B gives agreeing 1, unlike 1 and odd 0 above; with mine C, unlike
    // is 2 and it ends here.
    return {sequence_unsettled, -1};
}

void post_on_board(board_slot& slot, std::uint64_t index, const sequence_post& mine, const sequence_end& end,
                   processor_number here, int model_processors, board_post& result)
{
    result.compared = false;
    result.left = false;
    result.earlier = 0;
    result.vote = {sequence_alike, -1};
    result.other = here;
    result.code_differs = false;
    result.due_code = mine.code_hash;
    // The index is stored plus 1, so sequence 0 is held as 1 and 0 stays free for empty. A slot
    // already on a later sequence is left untouched.
    if (slot.index != index + 1) {
        if (slot.index > index + 1)
            return;
        // Two unlike posts with none told are a pair still waiting for a third. They must be
        // copied out before the reset below gives up the slot; the second is named found and the
        // first due, though neither is known to be right.
        if (slot.count == 2 && slot.told == 0 && !are_posts_alike(slot.posts[0], slot.posts[1])) {
            result.left = true;
            result.left_index = slot.index - 1;
            result.left_found = slot.ends[1];
            result.left_due = slot.ends[0];
            result.left_found_on = slot.processors[1];
            result.left_due_on = slot.processors[0];
        }
        slot.index = index + 1;
        slot.count = 0;
        slot.told = 0;
    }
    sequence_post earlier[board_posts];
    int numbers[board_posts];
    int count = 0;
    for (int i = 0; i < slot.count; ++i) {
        // A stored position posting again would vote twice. This comes before the told test, so a
        // told post still blocks its repeat.
        if (slot.posts[i].position == mine.position)
            return;
        if ((slot.told >> i & 1) == 0) {
            // The told posts are skipped, so places in the two arrays drift apart: with post 0
            // told, earlier[0] is slot post 1 and numbers[0] is 1.
            numbers[count] = i;
            earlier[count++] = slot.posts[i];
        }
    }
    result.compared = true;
    result.earlier = count;
    // The sum counts told posts and this one. With one post held, 3 processors give 3 > 2 and may
    // wait; 2 give 2 > 2, which is false.
    result.vote = settle_sequence_vote(earlier, count, mine, model_processors > slot.count + 1);
    const sequence_settling settling = result.vote.settling;
    if (settling == sequence_earlier_odd) {
        const int odd = numbers[result.vote.odd];
        result.found = slot.ends[odd];
        result.due = end;
        result.other = slot.processors[odd];
        result.code_differs = slot.posts[odd].code_hash != mine.code_hash;
        // Once told, the odd post is left out of later votes and is not blamed again.
        slot.told |= 1u << odd;
    } else if (settling == sequence_mine_odd || settling == sequence_unsettled) {
        const int against = numbers[0];
        result.found = end;
        result.due = slot.ends[against];
        result.other = slot.processors[against];
        result.code_differs = slot.posts[against].code_hash != mine.code_hash;
        result.due_code = slot.posts[against].code_hash;
        // No side won, so the stored posts all leave the vote: a count of 2 gives (1 << 2) - 1 =
        // 3, bits 0 and 1.
        if (settling == sequence_unsettled)
            slot.told |= (1u << slot.count) - 1;
    }
    // A full slot still compares a newcomer but does not keep it. A waiting post is kept untold,
    // so that a third can settle the pair.
    if (slot.count < board_posts) {
        const int at = slot.count++;
        slot.posts[at] = mine;
        slot.processors[at] = here;
        slot.ends[at] = end;
        if (settling == sequence_mine_odd || settling == sequence_unsettled)
            slot.told |= 1u << at;
    }
}

std::uint64_t hash_sequence_bytes(const void* bytes, std::size_t size)
{
    // FNV-1a's bytes, in 64-bit words where there are whole ones, with
    // SplitMix64's finaliser between, so that any change of a bit changes
    // the hash.
    const auto* at = static_cast<const unsigned char*>(bytes);
    // Mixing in the size gives zero-filled buffers of different lengths different starting values.
    std::uint64_t hash = 0xcbf29ce484222325ull ^ size;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, at + i, 8);
        hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
        // A product's carries only move upwards; this folds the high bits back into the low ones.
        hash ^= hash >> 29;
    }
    for (; i < size; ++i)
        hash = (hash ^ at[i]) * 0x100000001b3ull;
    hash = (hash ^ (hash >> 30)) * 0xbf58476d1ce4e5b9ull;
    hash = (hash ^ (hash >> 27)) * 0x94d049bb133111ebull;
    return hash ^ (hash >> 31);
}

finding describe_sequence_fault(const sequence_fault& fault, processor_number before, processor_number after,
                                processor_number blamed, bool unsettled)
{
    finding found = {};
    found.head.lead = "sequences, ";
    found.head.before = before;
    found.head.after = after;
    found.head.blamed = unsettled ? processor_number{-1, -1} : blamed;
    found.head.unsettled = unsettled;
    if (unsettled || before.number != after.number || before.group != after.group)
        found.head.then = unsettled ? ", unlike " : ", against ";
    wrong_value value = {};
    value.form = fault.difference.place == place_trap ? value_count : value_word;
    value.found = fault.difference.found;
    value.due = fault.difference.due;
    add_field(value,
              {.key = "seed", .before = "seed ", .form = field_word, .number = static_cast<long long>(fault.seed)});
    add_field(value, {.key = "index", .before = "index ", .number = static_cast<long long>(fault.index)});
    // A trap's name comes from the found kind, or from the due one where found is 0, so a trap
    // that failed to land is still named.
    if (fault.difference.place == place_scratch)
        add_field(value, {.key = "scratch_byte", .before = "scratch byte ", .number = fault.difference.at});
    else if (fault.difference.place == place_trap)
        add_field(value, {.key = "trap",
                          .before = "trap ",
                          .form = field_text,
                          .text = name_trap_kind(static_cast<int>(
                              fault.difference.found != 0 ? fault.difference.found : fault.difference.due))});
    else
        add_field(value, {.key = "register", .before = "", .form = field_text, .text = fault.name});
    add_field(value,
              {.key = "instruction", .before = " at instruction ", .number = fault.instruction, .attached = true});
    add_field(value, {.key = "mnemonic",
                      .before = " (",
                      .after = ")",
                      .form = field_text,
                      .text = fault.mnemonic ? fault.mnemonic : "?",
                      .attached = true});
    if (fault.code_differs)
        add_field(value, {.key = "code", .before = "code ", .form = field_text, .text = "unlike the others'"});
    note_wrong_value(found, value);
    return found;
}

const char* name_trap_kind(int kind)
{
    static const char* const names[] = {"none", "illegal", "access", "arithmetic", "alignment", "breakpoint"};
    return kind >= 0 && kind < static_cast<int>(sizeof names / sizeof names[0]) ? names[kind] : "other";
}

int find_body_instruction(const code_sequence& sequence, long long offset)
{
    int found = -1;
    // The starts must ascend, as the last one at or below the offset wins: starts 0, 4, 9 and
    // offset 5 give 1.
    for (int i = 0; i < sequence.instruction_count; ++i)
        if (sequence.starts[i] <= offset)
            found = i;
    if (found < 0)
        return -1;
    const long long end = found + 1 < sequence.instruction_count ? sequence.starts[found + 1] : -1;
    // Past the last instruction's start: in it where it is the body's last,
    // as far as the next after it (the end) is not known.
    return end < 0 || offset < end ? found : -1;
}
