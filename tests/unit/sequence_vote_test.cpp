// The sequences check's pure parts: the vote among the processors of one
// model, where two end states first differ, and the finding's line and fields.
#include "checks/sequence_vote.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Posts by their values: a letter each for (code, end), "Aa" alike with "Aa".
sequence_post post(int position, char code, char end)
{
    // The casts through unsigned char keep a letter's value non-negative where plain char is
    // signed. In the board cases below the third field is a hash of the end state; a bare letter
    // does here, as the vote cases need only alike or unlike.
    return {position, static_cast<unsigned char>(code), static_cast<unsigned char>(end)};
}

// One call of the vote: the posts already made in order, the newest post, and whether another
// processor could still post. `odd` has a meaning only with sequence_earlier_odd; the other rows
// carry -1 there. In these rows a post's place in `earlier` equals its position, so the table does
// not tell the two apart.
struct vote_case {
    const char* name;
    std::vector<sequence_post> earlier;
    sequence_post mine;
    bool more_may_come;
    sequence_settling settling;
    int odd;
};

class sequence_votes : public testing::TestWithParam<vote_case> {};

TEST_P(sequence_votes, settle)
{
    const vote_case& c = GetParam();
    // The case "first" passes a count of 0, and data() of an empty vector may be null, so the
    // callee must go by the count before it reads a post.
    const sequence_vote vote =
        settle_sequence_vote(c.earlier.data(), static_cast<int>(c.earlier.size()), c.mine, c.more_may_come);
    EXPECT_EQ(vote.settling, c.settling);
    // Only a vote that blames an earlier post is held to an index. For the other outcomes
    // `vote.odd` is left unchecked, whatever the row's -1 suggests.
    if (c.settling == sequence_earlier_odd) {
        EXPECT_EQ(vote.odd, c.odd);
    }
}

// Take "third_sides_first": ends a, b, then a. The newest agrees with position 0, so position 1 is
// odd, and that holds though no more may come. With a, b, c no two agree, and the vote is
// unsettled at once even though more may come. The names given by the lambda must be unique and
// made of letters, digits and underscores, as GoogleTest builds the test names from them.
INSTANTIATE_TEST_SUITE_P(
    cases, sequence_votes,
    testing::Values(
        vote_case{"first", {}, post(0, 'A', 'a'), true, sequence_alike, -1},
        vote_case{"second_alike", {post(0, 'A', 'a')}, post(1, 'A', 'a'), true, sequence_alike, -1},
        // Two that differ: a third may still tell, or none can.
        vote_case{"second_waits", {post(0, 'A', 'a')}, post(1, 'A', 'b'), true, sequence_waiting, -1},
        vote_case{"second_alone", {post(0, 'A', 'a')}, post(1, 'A', 'b'), false, sequence_unsettled, -1},
        vote_case{"third_sides_first",
                  {post(0, 'A', 'a'), post(1, 'A', 'b')},
                  post(2, 'A', 'a'),
                  false,
                  sequence_earlier_odd,
                  1},
        vote_case{"third_sides_second",
                  {post(0, 'A', 'a'), post(1, 'A', 'b')},
                  post(2, 'A', 'b'),
                  true,
                  sequence_earlier_odd,
                  0},
        vote_case{"third_sides_neither",
                  {post(0, 'A', 'a'), post(1, 'A', 'b')},
                  post(2, 'A', 'c'),
                  true,
                  sequence_unsettled,
                  -1},
        vote_case{"third_odd", {post(0, 'A', 'a'), post(1, 'A', 'a')}, post(2, 'A', 'b'), true, sequence_mine_odd, -1},
        // A code copy that differs is a vote of its own, whatever its end state.
        vote_case{
            "code_differs", {post(0, 'A', 'a'), post(1, 'A', 'a')}, post(2, 'B', 'a'), true, sequence_mine_odd, -1},
        vote_case{"code_odd_earlier",
                  {post(0, 'A', 'a'), post(1, 'B', 'a')},
                  post(2, 'A', 'a'),
                  true,
                  sequence_earlier_odd,
                  1},
        vote_case{"fourth_alike",
                  {post(0, 'A', 'a'), post(1, 'A', 'a'), post(2, 'A', 'a')},
                  post(3, 'A', 'a'),
                  true,
                  sequence_alike,
                  -1}),
    [](const testing::TestParamInfo<vote_case>& info) { return std::string(info.param.name); });

// Gives the same healthy end state on every call, so that a test can change one place and know
// what the rest holds.
sequence_end make_end()
{
    sequence_end end = {};
    // Neighbouring words differ, so a wrong index shows as a wrong value: word 0 is
    // 0x1111111111111111, word 14 is all ones, and word 15 starts again at 0x1111111111111111.
    for (int i = 0; i < most_state_words; ++i)
        end.state.words[i] = 0x1111111111111111ull * static_cast<unsigned>(i % 15 + 1);
    // The product is cut to eight bits: byte 700 is 4900 mod 256, which is 0x24. As 7 is odd, the
    // values repeat only after 256 bytes.
    for (int i = 0; i < sequence_scratch_bytes; ++i)
        end.state.scratch[i] = static_cast<std::uint8_t>(i * 7);
    // No instruction trapped. Zero would not do, since it is the index of the first body
    // instruction.
    end.trap_instruction = -1;
    return end;
}

// Where an end state first differs: its trap before its words, its words
// before its scratch.
TEST(sequence_difference, finds_the_first_place)
{
    // The changes to `found` below pile up and are not undone. They go from the place looked at
    // last to the one looked at first, so each new difference has to win over those already there.
    const sequence_end due = make_end();
    sequence_end found = due;
    EXPECT_TRUE(are_ends_alike(found, due));
    EXPECT_EQ(find_sequence_difference(found, due).place, place_none);

    // One bit of one byte: 0x24 becomes 0x20. The difference reports the two whole byte values,
    // not the flipped bit.
    found.state.scratch[700] ^= 4;
    EXPECT_FALSE(are_ends_alike(found, due));
    sequence_difference difference = find_sequence_difference(found, due);
    EXPECT_EQ(difference.place, place_scratch);
    EXPECT_EQ(difference.at, 700);
    EXPECT_EQ(difference.found, due.state.scratch[700] ^ 4u);
    EXPECT_EQ(difference.due, due.state.scratch[700]);

    // Two words differ now, and the lower index is the one to be named. Word 40 is
    // 0xbbbbbbbbbbbbbbbb, and with its top bit flipped it begins with 0x3, so a compare that
    // dropped the high half would miss it.
    found.state.words[40] ^= 1ull << 63;
    found.state.words[41] ^= 1;
    difference = find_sequence_difference(found, due);
    EXPECT_EQ(difference.place, place_word);
    EXPECT_EQ(difference.at, 40);
    // The shift binds tighter than the exclusive or, so this is the due word with bit 63 flipped.
    EXPECT_EQ(difference.found, due.state.words[40] ^ 1ull << 63);

    // For a trap, `at` is the instruction it hit, while `found` and `due` are the two trap kinds
    // as numbers. The due end has no trap, which is the zero left by make_end.
    found.trap = trap_illegal;
    found.trap_instruction = 17;
    difference = find_sequence_difference(found, due);
    EXPECT_EQ(difference.place, place_trap);
    EXPECT_EQ(difference.at, 17);
    EXPECT_EQ(difference.found, static_cast<std::uint64_t>(trap_illegal));
    EXPECT_EQ(difference.due, static_cast<std::uint64_t>(trap_none));

    // The same trap at another instruction differs too.
    sequence_end other = found;
    // The kind stays the same and only the instruction moves, so a compare of the kinds alone
    // would call these two alike.
    other.trap_instruction = 18;
    EXPECT_FALSE(are_ends_alike(other, found));
}

TEST(sequence_hash, changes_with_any_bit)
{
    sequence_end end = make_end();
    const std::uint64_t hash = hash_sequence_bytes(&end, sizeof end);
    EXPECT_EQ(hash, hash_sequence_bytes(&end, sizeof end));
    // The offsets take in the first and the last byte of the object, so a hash that skipped either
    // edge would fail here. Any offset added must stay below the size of sequence_end.
    for (const int byte : {0, 5, 100, 1535, 2000, static_cast<int>(sizeof end) - 1}) {
        // A fresh copy for each offset keeps one flip from carrying over to the next, so each hash
        // is of an object one bit away from the first.
        sequence_end flipped = end;
        reinterpret_cast<unsigned char*>(&flipped)[byte] ^= 0x10;
        EXPECT_NE(hash_sequence_bytes(&flipped, sizeof flipped), hash) << byte;
    }
    // Neither length is a multiple of eight, and the shorter input is a prefix of the longer. A
    // hash that worked in whole words and dropped the tail would give the same value for both.
    const unsigned char code[5] = {1, 2, 3, 4, 5};
    EXPECT_NE(hash_sequence_bytes(code, 4), hash_sequence_bytes(code, 5));
}

// The board's slot of one sequence, post after post: what each post was
// compared with, what it settled, the processor it names beside its own and
// the end states its finding names; an earlier sequence left unsettled.
struct board_step {
    // A higher index than the slot's takes the slot over; a post for a lower one comes too late
    // and is not compared.
    std::uint64_t index;
    int position;
    char code, end;
    // False for a processor's second post of one sequence and for a post that comes too late. The
    // fields from `earlier` to `due` are then not looked at.
    bool compared;
    // How many posts this one was compared with. A blamed post no longer counts: the fourth post
    // of "a_third_settles" has 2 here, not 3.
    int earlier;
    sequence_settling settling;
    int other;        // the processor named beside: 10 + its position
    char found, due;  // the end states named, by letter; 0: none
    // True on the step whose post pushes out a sequence that still had two unlike ends waiting for
    // a third.
    bool left;
    int left_found_on;  // the processor of the unsettled sequence's second post
};

// `model_processors` is how many processors could post a sequence. It decides what two unlike ends
// mean: with 3 the second post waits, with 2 it is unsettled at once.
struct board_case {
    const char* name;
    int model_processors;
    std::vector<board_step> steps;
};

class board_posts_in_turn : public testing::TestWithParam<board_case> {};

TEST_P(board_posts_in_turn, settle)
{
    const board_case& c = GetParam();
    // The slot is static and so outlives a case. Index, count and told are set back before the
    // first step; index 0 is one that no step uses, so the first post opens a new sequence.
    static board_slot slot;
    slot.index = 0;
    slot.count = 0;
    slot.told = 0;
    // Also kept from step to step, so it may hold values of an earlier post. The checks below read
    // its details only on the steps where the table says they were filled in.
    static board_post posted;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        const board_step& step = c.steps[i];
        static sequence_end end;
        end = make_end();
        // The letter goes into word 0 alone, the rest being the same in every step. Alike letters
        // thus give alike hashes, and word 0 later tells whose end state a finding carries.
        end.state.words[0] = static_cast<unsigned char>(step.end);
        // The hash covers the state only, not the trap fields beside it, which these steps leave
        // as make_end sets them.
        const sequence_post mine = {step.position, static_cast<unsigned char>(step.code),
                                    hash_sequence_bytes(&end.state, sizeof end.state)};
        // Processor numbers are 10 plus the position, so a result that gave a position where a
        // number is due would not pass by chance.
        post_on_board(slot, step.index, mine, end, {-1, 10 + step.position}, c.model_processors, posted);
        EXPECT_EQ(posted.compared, step.compared) << c.name << " step " << i;
        EXPECT_EQ(posted.left, step.left) << c.name << " step " << i;
        if (step.left) {
            EXPECT_EQ(posted.left_found_on.number, step.left_found_on) << c.name << " step " << i;
            // The pushed-out index is taken to be one below the step's own, so a case that leaves
            // a sequence unsettled must go on with the very next index, as 5 and 6 do.
            EXPECT_EQ(posted.left_index, step.index - 1) << c.name << " step " << i;
        }
        if (!step.compared)
            continue;
        EXPECT_EQ(posted.earlier, step.earlier) << c.name << " step " << i;
        EXPECT_EQ(posted.vote.settling, step.settling) << c.name << " step " << i;
        // No end state is named in the row, so there is no finding whose processor and ends could
        // be checked.
        if (step.found == 0)
            continue;
        EXPECT_EQ(posted.other.number, step.other) << c.name << " step " << i;
        EXPECT_EQ(posted.found.state.words[0], static_cast<unsigned char>(step.found)) << c.name << " step " << i;
        EXPECT_EQ(posted.due.state.words[0], static_cast<unsigned char>(step.due)) << c.name << " step " << i;
        EXPECT_EQ(posted.code_differs, step.code != 'A') << c.name << " step " << i;
    }
}

// In "a_third_settles" the third post (a, from processor 12) sides with the first, so processor 11
// is named with b found and a due. In "no_third_can_come" the newest end, b, is the one found and
// processor 10 the one it is set against. In "left_unsettled" index 6 reports processor 11, which
// made the second post; index 7 reports nothing, since 6 had a single post.
INSTANTIATE_TEST_SUITE_P(
    cases, board_posts_in_turn,
    testing::Values(board_case{"three_alike",
                               3,
                               {{5, 0, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 1, 'A', 'a', true, 1, sequence_alike, 0, 0, 0, false, 0},
                                {5, 2, 'A', 'a', true, 2, sequence_alike, 0, 0, 0, false, 0}}},
                    // Two unlike wait for a third, which blames the odd one; a fourth
                    // then compares with those not blamed.
                    board_case{"a_third_settles",
                               4,
                               {{5, 0, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 1, 'A', 'b', true, 1, sequence_waiting, 0, 0, 0, false, 0},
                                {5, 2, 'A', 'a', true, 2, sequence_earlier_odd, 11, 'b', 'a', false, 0},
                                {5, 3, 'A', 'a', true, 2, sequence_alike, 0, 0, 0, false, 0}}},
                    board_case{"no_third_can_come",
                               2,
                               {{5, 0, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 1, 'A', 'b', true, 1, sequence_unsettled, 10, 'b', 'a', false, 0}}},
                    board_case{"the_third_is_odd",
                               3,
                               {{5, 0, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 1, 'A', 'a', true, 1, sequence_alike, 0, 0, 0, false, 0},
                                {5, 2, 'A', 'c', true, 2, sequence_mine_odd, 10, 'c', 'a', false, 0}}},
                    board_case{"the_thirds_code_differs",
                               3,
                               {{5, 0, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 1, 'A', 'a', true, 1, sequence_alike, 0, 0, 0, false, 0},
                                {5, 2, 'B', 'a', true, 2, sequence_mine_odd, 10, 'a', 'a', false, 0}}},
                    // A processor posts a sequence once; a later sequence holds the slot.
                    board_case{"one_post_a_processor",
                               3,
                               {{5, 0, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 0, 'A', 'b', false, 0, sequence_alike, 0, 0, 0, false, 0},
                                {6, 1, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 2, 'A', 'a', false, 0, sequence_alike, 0, 0, 0, false, 0}}},
                    // Two unlike that no third came to are told by the next sequence's first post.
                    board_case{"left_unsettled",
                               3,
                               {{5, 0, 'A', 'a', true, 0, sequence_alike, 0, 0, 0, false, 0},
                                {5, 1, 'A', 'b', true, 1, sequence_waiting, 0, 0, 0, false, 0},
                                {6, 2, 'A', 'c', true, 0, sequence_alike, 0, 0, 0, true, 11},
                                {7, 0, 'A', 'c', true, 0, sequence_alike, 0, 0, 0, false, 0}}}),
    [](const testing::TestParamInfo<board_case>& info) { return std::string(info.param.name); });

// Processors 3 and 7, both in package 0, on the cores of the same numbers and with no cache told.
// The expected lines below take their package and core from here.
const processor_place places[] = {{{-1, 3}, 0, 3, 0, -1}, {{-1, 7}, 0, 7, 0, -1}};
const processor_places machine = {places, 2};

std::string format(const finding& found)
{
    char line[768];
    format_finding(line, sizeof line, found, machine);
    return line;
}

// A function that returns a value cannot use ASSERT_EQ, so a wrong count is noted and the test
// goes on. The reference points into `found` and shows other values once that finding is assigned
// anew.
const wrong_value& only_value(const finding& found)
{
    EXPECT_EQ(found.noted, 1);
    return found.values[0];
}

// Entries without a key are passed over before strcmp, which must not be given null. A null result
// means the field is absent, which the test relies on for "code".
const finding_field* find_field(const wrong_value& value, const char* key)
{
    for (int i = 0; i < value.field_count; ++i)
        if (value.fields[i].key && std::strcmp(value.fields[i].key, key) == 0)
            return &value.fields[i];
    return nullptr;
}

// The line names the check, the processors, the seed and index, the
// register or byte with both values and the instruction nearest it; the
// record's fields are the same by their keys.
TEST(sequence_finding, names_what_differs)
{
    sequence_fault fault = {};
    fault.seed = 0x1234abcd;
    fault.index = 33554437;
    // Place, position, value found, value due, in that order: the line then reads "is" 0x10, "due"
    // 0x11.
    fault.difference = {place_word, 3, 0x10, 0x11};
    fault.name = "rbx";
    fault.instruction = 124;
    fault.mnemonic = "pdep";
    finding found = describe_sequence_fault(fault, {-1, 7}, {-1, 3}, {-1, 7}, false);
    EXPECT_EQ(format(found),
              "vecload: wrong result on processor 7 (package 0, core 7), against processor 3 (package 0, core 3): "
              "sequences, seed 0x000000001234abcd, index 33554437, rbx at instruction 124 (pdep): is "
              "0x0000000000000010, due 0x0000000000000011\n");
    EXPECT_EQ(found.head.blamed.number, 7);
    EXPECT_FALSE(found.head.unsettled);
    const wrong_value& value = only_value(found);
    // This has to stop the test on failure, because the next line reads through the pointer.
    ASSERT_NE(find_field(value, "register"), nullptr);
    EXPECT_STREQ(find_field(value, "register")->text, "rbx");
    EXPECT_EQ(find_field(value, "index")->number, 33554437);
    EXPECT_EQ(find_field(value, "instruction")->number, 124);
    EXPECT_EQ(find_field(value, "code"), nullptr);

    // `name` still says "rbx", but the line must speak of scratch byte 700: the place decides
    // which text is used.
    fault.difference = {place_scratch, 700, 0xab, 0xaa};
    fault.code_differs = true;
    // With the same processor given throughout, the line names it once and has no "against" part.
    found = describe_sequence_fault(fault, {-1, 3}, {-1, 3}, {-1, 3}, false);
    EXPECT_EQ(format(found),
              "vecload: wrong result on processor 3 (package 0, core 3): sequences, seed 0x000000001234abcd, index "
              "33554437, scratch byte 700 at instruction 124 (pdep), code unlike the others': is 0x00000000000000ab, "
              "due 0x00000000000000aa\n");

    // Here the trap was due and did not come. The line names the due kind, illegal, and shows both
    // kinds as plain numbers, 0 found and 1 due, unlike the sixteen hex digits of a word or byte.
    fault.difference = {place_trap, 17, trap_none, trap_illegal};
    fault.instruction = 17;
    fault.mnemonic = "ud2";
    fault.code_differs = false;
    // The last argument marks the vote as unsettled: the line says "unlike" in place of "against",
    // and the blamed number is -1 although processor 3 is named first.
    found = describe_sequence_fault(fault, {-1, 3}, {-1, 7}, {-1, 3}, true);
    EXPECT_TRUE(found.head.unsettled);
    EXPECT_EQ(found.head.blamed.number, -1);
    EXPECT_EQ(
        format(found),
        "vecload: wrong result on processor 3 (package 0, core 3), unlike processor 7 (package 0, core 7): "
        "sequences, seed 0x000000001234abcd, index 33554437, trap illegal at instruction 17 (ud2): is 0, due 1\n");
}

TEST(sequence_body, finds_the_instruction_of_an_offset)
{
    // Instruction 0 covers offsets 40 to 42, and 43 already belongs to instruction 1. Anything
    // below the first start gives -1. The last instruction has no start after it to bound it, so
    // 60 still gives 2.
    code_sequence sequence = {};
    sequence.instruction_count = 3;
    sequence.starts[0] = 40;
    sequence.starts[1] = 43;
    sequence.starts[2] = 50;
    const struct {
        long long offset;
        int instruction;
    } cases[] = {{0, -1}, {39, -1}, {40, 0}, {42, 0}, {43, 1}, {49, 1}, {50, 2}, {60, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(find_body_instruction(sequence, c.offset), c.instruction) << c.offset;
}

}  // namespace
