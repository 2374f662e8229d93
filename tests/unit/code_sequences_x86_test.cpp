// The x86 encoder of random instruction sequences: a pure function of its
// arguments, every template held to the disassembler, and the sequences
// run twice from one snapshot ending in one state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "units/code_sequences.h"
#include "units/vector_unit.h"
#include "units/x86/code_sequences_x86.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#endif

namespace {

// Random instruction sequences are made by make() and checked in three ways: as data, against
// objdump, and by running them. To be run, place_code copies a sequence into executable memory,
// and run() enters it with a frame that points at a starting snapshot and at a room for the end
// state. Comparisons of end states go through the sequence's own mask for each state word. The
// trap test also hands its frame and landing address to a signal handler through globals, so these
// must be set before the sequence is entered. The objdump and trap tests are built only outside
// Windows.
constexpr bool wide_mode = sizeof(void*) == 8;

// Every bit set: the disassembler takes every template, whatever the
// machine the test runs on.
feature_bits every_feature()
{
    feature_bits bits;
    bits.cpuid1_ecx = bits.cpuid1_edx = bits.cpuid7_ebx = bits.cpuid7_1_eax = bits.extended1_ecx = bits.cpuid7_ecx =
        ~0u;
    // The suffix matters: a plain ~0u would widen to 64 bits with its upper half clear.
    bits.xcr0 = ~0ULL;
    return bits;
}

std::unique_ptr<code_sequence> make(std::uint64_t seed, std::uint64_t index, const sequence_options& options)
{
    // make_unique value-initializes the object before it is filled. The purity test compares whole
    // objects, including the parts a short sequence does not use.
    auto sequence = std::make_unique<code_sequence>();
    make_code_sequence(seed, index, options, *sequence);
    return sequence;
}

bool same_bytes(const code_sequence& a, const code_sequence& b)
{
    // The lengths are compared first, so memcmp reads no further than the bytes both sequences
    // have.
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, static_cast<size_t>(a.length)) == 0;
}

TEST(code_sequences, are_a_pure_function_of_seed_index_and_options)
{
    sequence_options options;
    options.instructions = 128;
    options.features = every_feature();
    const auto first = make(7, 3, options), again = make(7, 3, options);
    ASSERT_GT(first->instruction_count, 0);
    EXPECT_EQ(first->instruction_count, 128);
    // The whole object is compared, not only its code: the starts, templates, masks, entry and
    // landing must repeat too, and so must whatever lies past the used part of each array.
    EXPECT_EQ(0, std::memcmp(first.get(), again.get(), sizeof(code_sequence)));
    EXPECT_FALSE(same_bytes(*first, *make(7, 4, options)));
    EXPECT_FALSE(same_bytes(*first, *make(8, 3, options)));

    sequence_state a, b;
    make_sequence_snapshot(7, 3, a);
    make_sequence_snapshot(7, 3, b);
    // Nothing here clears a or b, so they agree over their full size only if
    // make_sequence_snapshot sets every byte the same way each time.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
    make_sequence_snapshot(7, 4, b);
    EXPECT_NE(0, std::memcmp(&a, &b, sizeof a));
}

TEST(code_sequences, name_every_state_word_once)
{
    std::set<std::string> names;
    const int count = count_state_words();
    ASSERT_GT(count, 0);
    ASSERT_LE(count, static_cast<int>(most_state_words));
    for (int word = 0; word < count; ++word) {
        char name[32];
        name_state_word(word, name, sizeof name);
        names.insert(name);
    }
    // A set drops duplicates, so two words that shared a name would leave it smaller than the
    // count.
    EXPECT_EQ(names.size(), static_cast<size_t>(count));
    // The last register of each kind depends on the mode: 64-bit code reaches r15 and ymm15,
    // 32-bit code stops at edi and ymm7. Index 3 is the top 64-bit quarter of a 256-bit register.
    EXPECT_EQ(names.count(wide_mode ? "r15" : "edi"), 1u);
    EXPECT_EQ(names.count(wide_mode ? "ymm15[3]" : "ymm7[3]"), 1u);
    EXPECT_EQ(names.count("mxcsr"), 1u);
}

TEST(code_sequences, leave_out_what_the_processor_lacks)
{
    const template_table table = find_sequence_templates();
    for (const unsigned edx : {1u << 26, 0u}) {  // SSE2 alone, and nothing
        sequence_options options;
        options.instructions = 200;
        options.features.cpuid1_edx = edx;
        for (std::uint64_t index = 0; index < 20; ++index) {
            const auto sequence = make(1, index, options);
            // Fewer features narrow the choice of templates but must not shorten the sequence: all
            // 200 instructions are still due, even with no feature bit set.
            EXPECT_EQ(sequence->instruction_count, 200);
            for (int i = 0; i < sequence->instruction_count; ++i) {
                // A sequence records, for each instruction, the row of the template it came from,
                // so every instruction can be traced back to its needs and mnemonic.
                const sequence_template& used = table.templates[sequence->templates[i]];
                EXPECT_TRUE(meets_needs({family_x86, options.features}, used.needs)) << used.mnemonic;
            }
        }
    }
}

#ifndef _WIN32
// The disassembler's instructions of `bytes`: offset and mnemonic, each.
struct listed {
    int offset;
    std::string mnemonic;
    std::string text;
};

// Writes the bytes to a temporary file, has objdump list it and parses the text. Offsets count
// from the first byte, so they compare directly with a sequence's starts.
std::vector<listed> disassemble(const std::uint8_t* bytes, int length)
{
    // mkstemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/code_sequence_XXXXXX";
    const int file = mkstemp(path);
    EXPECT_GE(file, 0);
    EXPECT_EQ(write(file, bytes, static_cast<size_t>(length)), length);
    close(file);
    char command[128];
    // Raw bytes carry no header to tell the machine from, so -m names it. It must match the build:
    // the same bytes can decode differently in 32-bit and 64-bit mode.
    std::snprintf(command, sizeof command, "objdump -D -b binary -M intel -m %s %s", wide_mode ? "i386:x86-64" : "i386",
                  path);
    // The command is this test's own: objdump over the file it just wrote.
    FILE* pipe = popen(command, "r");  // NOLINT(cert-env33-c)
    EXPECT_NE(pipe, nullptr);
    std::vector<listed> instructions;
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        // "  1c:\t48 89 e5             \tmov    rbp,rsp": a line of bytes alone continues the one before.
        const std::string text = line;
        const size_t first_tab = text.find('\t'), second_tab = text.find('\t', first_tab + 1);
        // An instruction line has its offset and colon before the first tab, and its text after
        // the second. Titles, blank lines and continued bytes fail one of these tests and are
        // skipped.
        if (first_tab == std::string::npos || second_tab == std::string::npos || text.find(':') > first_tab)
            continue;
        listed instruction;
        // Base 16 parsing skips the leading blanks and stops at the colon: "  1c:" gives 28.
        instruction.offset = static_cast<int>(std::strtol(text.c_str(), nullptr, 16));
        std::istringstream words(text.substr(second_tab + 1));
        // Only the first word is kept, so a prefix that objdump prints ahead of the instruction
        // would count as the mnemonic.
        words >> instruction.mnemonic;
        instruction.text = text.substr(second_tab + 1);
        instructions.push_back(instruction);
    }
    if (pipe) {
        // The exit status of objdump arrives here, so a missing or failing disassembler is
        // reported as such and not only as an empty listing.
        EXPECT_EQ(pclose(pipe), 0);
    }
    unlink(path);
    return instructions;
}

// The disassembler names a carry-less product by the halves its
// immediate takes where it takes no other bits: pclmullqhqdq.
std::string name_alias(const std::string& mnemonic)
{
    const size_t at = mnemonic.find("pclmul");
    // Six letters of "pclmul", four for the two halves and "dq" make 12. In "vpclmulhqhqdq" the
    // match is at 1 and the size is 13, so it becomes "vpclmulqdq"; plain "pclmulqdq" is too short
    // and passes through unchanged.
    if (at == std::string::npos || mnemonic.size() != at + 12 || mnemonic.compare(at + 10, 2, "dq") != 0)
        return mnemonic;
    return mnemonic.substr(0, at) + "pclmulqdq";
}

TEST(code_sequences, match_the_disassembler_for_every_template)
{
    const template_table table = find_sequence_templates();
    const x86_rows rows = find_x86_rows();
    // The two tables are read with the same row number below, so they must be equally long.
    ASSERT_EQ(rows.count, table.count);
    std::vector<bool> seen(static_cast<size_t>(table.count));
    sequence_options options;
    options.instructions = most_sequence_instructions;
    options.features = every_feature();
    for (std::uint64_t seed = 1; seed <= 3; ++seed)
        for (std::uint64_t index = 0; index < 12; ++index) {
            options.strict = index % 2 == 1;
            const auto sequence = make(seed, index, options);
            const std::vector<listed> listing = disassemble(sequence->bytes, sequence->length);
            // Kept across the instructions of a sequence: the listing and the starts both ascend,
            // so one pass walks them together.
            size_t at = 0;
            for (const listed& instruction : listing) {
                EXPECT_EQ(instruction.text.find("(bad)"), std::string::npos)
                    << "seed " << seed << " index " << index << ": " << instruction.text;
            }
            for (int i = 0; i < sequence->instruction_count; ++i) {
                const int start = sequence->starts[i];
                // The last instruction has no recorded successor, so -1 turns off the check of
                // where it ends.
                const int next = i + 1 < sequence->instruction_count ? sequence->starts[i + 1] : -1;
                // Skips the entry code ahead of the body, and later the instruction just checked.
                // If objdump lost step with the encoder, the search lands past start and the
                // offset check stops the test.
                while (at < listing.size() && listing[at].offset < start)
                    ++at;
                const sequence_template& expected = table.templates[sequence->templates[i]];
                ASSERT_LT(at, listing.size());
                ASSERT_EQ(listing[at].offset, start)
                    << "seed " << seed << " index " << index << ": " << i << "th instruction, " << expected.mnemonic;
                EXPECT_EQ(name_alias(listing[at].mnemonic), expected.mnemonic)
                    << "seed " << seed << " index " << index << " at " << start << ": " << listing[at].text;
                if (next >= 0 && at + 1 < listing.size()) {
                    // The next listed instruction must begin where the encoder began its next one.
                    // That proves the length as well as the name: a template that decoded as two
                    // instructions would fail here.
                    EXPECT_EQ(listing[at + 1].offset, next)
                        << "seed " << seed << " index " << index << ": " << listing[at].text;
                }
                seen[sequence->templates[i]] = true;
            }
        }
    for (int row = 0; row < table.count; ++row) {
        EXPECT_TRUE(!(rows.rows[row].only_64 && !wide_mode)) << "a 64-bit template in a 32-bit build";
        // The 36 sequences together must use every row, so a template that is hardly ever chosen
        // fails here even if its encoding is right.
        EXPECT_TRUE(seen[static_cast<size_t>(row)])
            << "never made: " << table.templates[row].mnemonic << " (row " << row << ")";
    }
}
#endif

// A page of code: written, then made executable and not writable.
struct code_page {
    void* address = nullptr;
    // Kept for munmap, which needs the length of the mapping again.
    size_t size = 0;
};

code_page place_code(const code_sequence& sequence)
{
    code_page page;
    // The whole sequence must fit in these 64 KiB, as the copy below goes by the sequence's length
    // alone.
    page.size = 65536;
#ifdef _WIN32
    page.address = VirtualAlloc(nullptr, page.size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    EXPECT_NE(page.address, nullptr);
    std::memcpy(page.address, sequence.bytes, static_cast<size_t>(sequence.length));
    DWORD old = 0;
    // VirtualProtect fails without a place to store the old protection, so old is passed though it
    // is not used.
    EXPECT_TRUE(VirtualProtect(page.address, page.size, PAGE_EXECUTE_READ, &old));
    FlushInstructionCache(GetCurrentProcess(), page.address, page.size);
#else
    page.address = mmap(nullptr, page.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null.
    EXPECT_NE(page.address, MAP_FAILED);
    std::memcpy(page.address, sequence.bytes, static_cast<size_t>(sequence.length));
    EXPECT_EQ(mprotect(page.address, page.size, PROT_READ | PROT_EXEC), 0);
#endif
    return page;
}

void free_code(code_page& page)
{
#ifdef _WIN32
    // MEM_RELEASE takes a size of zero and frees the whole reservation.
    VirtualFree(page.address, 0, MEM_RELEASE);
#else
    munmap(page.address, page.size);
#endif
}

// One run's working memory: the frame handed to the generated code, and the end state that the
// frame's out pointer leads to.
struct alignas(64) run_room {
    sequence_frame frame;
    sequence_state end;
};

// Runs `sequence` from `snapshot` into `room`'s end state and scratch.
void run(const code_sequence& sequence, const code_page& page, const sequence_state& snapshot, run_room& room)
{
    // The fill comes first, as it would wipe the pointers set below. It also gives every end word
    // a known value, by which the trap test sees that the end stored nothing.
    std::memset(&room, 0xa5, sizeof room);
    room.frame.in = &snapshot;
    room.frame.out = &room.end;
    // The sequence works on this copy, so the snapshot stays as it was and can start another run.
    std::memcpy(room.frame.scratch, snapshot.scratch, sizeof room.frame.scratch);
    enter_code_sequence(static_cast<const char*>(page.address) + sequence.entry, &room.frame);
}

std::uint32_t read_mxcsr()
{
    std::uint32_t value = 0;
    // Volatile keeps the compiler from merging this read with an earlier one, which would hide a
    // change made by the run in between.
    asm volatile("stmxcsr %0" : "=m"(value));
    return value;
}

// Enough sequences that every template this processor runs is run; one
// it cannot would stop the test with the processor's fault.
TEST(code_sequences, run_twice_from_one_snapshot_end_in_one_state)
{
    const vector_facts facts = read_vector_facts();
    const int words = count_state_words();
    const template_table table = find_sequence_templates();
    std::vector<bool> seen(static_cast<size_t>(table.count));
    int changed_words = 0, changed_scratch = 0;
    constexpr int sequences = 1000;
    // Strict and not on this processor's features, and not strict on none
    // at all: the integer instructions alone, with no vector state.
    for (int way = 0; way < 3; ++way)
        for (std::uint64_t index = 0; index < sequences; ++index) {
            sequence_options options;
            options.instructions = 128;
            options.strict = way == 1;
            options.features = way == 2 ? feature_bits{} : facts.bits;
            const auto sequence = make(11, index, options);
            auto snapshot = std::make_unique<sequence_state>();
            make_sequence_snapshot(11, index, *snapshot);
            code_page page = place_code(*sequence);
            // Two separate rooms put the frame and scratch at different addresses in each run, so
            // a compared result that depended on those addresses could show up as a difference.
            auto first = std::make_unique<run_room>(), second = std::make_unique<run_room>();
            const std::uint32_t mxcsr = read_mxcsr();
            run(*sequence, page, *snapshot, *first);
            EXPECT_EQ(read_mxcsr(), mxcsr) << "the caller's MXCSR was not put back";
            run(*sequence, page, *snapshot, *second);
            free_code(page);
            // The stack pointer the landing returns with: just below this function's.
            const auto here = reinterpret_cast<std::uintptr_t>(&mxcsr);
            // The stack grows downwards, so a stack pointer saved in a deeper call lies below this
            // local, and by less than 4096 bytes.
            EXPECT_LT(first->frame.resume_sp, here);
            EXPECT_GT(first->frame.resume_sp, here - 4096);
            for (int i = 0; i < sequence->instruction_count; ++i)
                seen[sequence->templates[i]] = true;
            for (int word = 0; word < words; ++word) {
                // Bits clear in the mask are left out of the comparison; a mask of zero leaves out
                // the whole word.
                const std::uint64_t mask = sequence->compared[word];
                char name[32];
                name_state_word(word, name, sizeof name);
                EXPECT_EQ(first->end.words[word] & mask, second->end.words[word] & mask)
                    << "index " << index << " " << name;
                changed_words += (first->end.words[word] & mask) != (snapshot->words[word] & mask);
            }
            EXPECT_EQ(0, std::memcmp(first->frame.scratch, second->frame.scratch, sequence_scratch_bytes))
                << "index " << index;
            changed_scratch += std::memcmp(first->frame.scratch, snapshot->scratch, sequence_scratch_bytes) != 0;
        }
    // The sequences did something: most end states differ from where they began.
    EXPECT_GT(changed_words, 3 * sequences * 10);
    EXPECT_GT(changed_scratch, sequences);
    for (int row = 0; row < table.count; ++row) {
        // Rows this processor cannot run are excused; every other row must have been used by one
        // of the three ways.
        if (meets_needs(facts, table.templates[row].needs)) {
            EXPECT_TRUE(seen[static_cast<size_t>(row)])
                << "never run: " << table.templates[row].mnemonic << " (row " << row << ")";
        }
    }
}

// What the entry loads, the end stores: a body of nothing gives back the snapshot.
TEST(code_sequences, an_empty_body_ends_in_its_snapshot)
{
    sequence_options options;
    options.features = read_vector_facts().bits;
    const auto sequence = make(5, 0, options);
    // The instruction count was left at its default, which has to mean an empty body for this test
    // to hold.
    EXPECT_EQ(sequence->instruction_count, 0);
    auto snapshot = std::make_unique<sequence_state>();
    make_sequence_snapshot(5, 0, *snapshot);
    code_page page = place_code(*sequence);
    auto room = std::make_unique<run_room>();
    run(*sequence, page, *snapshot, *room);
    free_code(page);
    for (int word = 0; word < count_state_words(); ++word) {
        char name[32];
        name_state_word(word, name, sizeof name);
        const std::uint64_t mask = sequence->compared[word];
        // Comparing with the snapshot catches what two equal runs cannot: a word the end never
        // stores would hold the same fill after both.
        EXPECT_EQ(room->end.words[word] & mask, snapshot->words[word] & mask) << name;
    }
    EXPECT_EQ(0, std::memcmp(room->frame.scratch, snapshot->scratch, sequence_scratch_bytes));
}

#ifndef _WIN32
// A trap inside the body resumes at the landing with the stack pointer
// the entry stored, as the check's handler does: the landing returns to
// the caller with its registers and MXCSR, the end skipped.
const sequence_frame* trapped_frame = nullptr;
// A signal handler takes no argument from the test, so the frame and landing reach it through
// these globals.
const char* trapped_landing = nullptr;
int traps = 0;

// Changes the saved registers, not the live ones. They are loaded when the handler returns, so
// execution goes on at the landing instead of meeting the same trap again.
void resume_at_landing(int, siginfo_t*, void* context)
{
    auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
    ++traps;
#if defined(__x86_64__)
    machine->gregs[REG_RSP] = static_cast<greg_t>(trapped_frame->resume_sp);
    machine->gregs[REG_RIP] = reinterpret_cast<greg_t>(trapped_landing);
#else
    machine->gregs[REG_ESP] = static_cast<greg_t>(trapped_frame->resume_sp);
    machine->gregs[REG_EIP] = reinterpret_cast<greg_t>(trapped_landing);
#endif
}

TEST(code_sequences, resume_at_the_landing_after_a_trap)
{
    sequence_options options;
    options.instructions = 32;
    options.features = read_vector_facts().bits;
    auto sequence = make(9, 2, options);
    // Patched before place_code, since the page is not writable afterwards. The two bytes may run
    // into the following instruction, which does no harm because execution does not get past the
    // trap.
    sequence->bytes[sequence->starts[16]] = 0x0f;  // ud2 in the middle of the body
    sequence->bytes[sequence->starts[16] + 1] = 0x0b;
    auto snapshot = std::make_unique<sequence_state>();
    make_sequence_snapshot(9, 2, *snapshot);
    code_page page = place_code(*sequence);
    auto room = std::make_unique<run_room>();
    // Only the address is taken here: resume_sp gets its value when the entry runs, before the
    // trap can reach the handler.
    trapped_frame = &room->frame;
    trapped_landing = static_cast<const char*>(page.address) + sequence->landing;
    struct sigaction resume = {}, before = {};
    resume.sa_sigaction = resume_at_landing;
    // SA_SIGINFO selects the three-argument handler, whose context holds the registers to change.
    resume.sa_flags = SA_SIGINFO;
    ASSERT_EQ(sigaction(SIGILL, &resume, &before), 0);
    const std::uint32_t mxcsr = read_mxcsr();
    // A value unlike the one in force shows a true restore: 0x1f80, for example, becomes 0x9fc0,
    // which a landing that merely loaded the default would not give back.
    const std::uint32_t flushing = mxcsr ^ 0x8040;  // FTZ and DAZ the other way
    asm volatile("ldmxcsr %0" ::"m"(flushing));
    traps = 0;
    // Volatile makes the later check read the stack again, so it would notice if the resumed run
    // had damaged this function's frame.
    volatile int kept = 12345;
    run(*sequence, page, *snapshot, *room);
    const std::uint32_t after = read_mxcsr();
    // The old MXCSR and signal action go back before any expectation is checked, so a failure does
    // not leave them changed for later tests.
    asm volatile("ldmxcsr %0" ::"m"(mxcsr));
    sigaction(SIGILL, &before, nullptr);
    free_code(page);
    EXPECT_EQ(traps, 1);
    EXPECT_EQ(after, flushing) << "the caller's MXCSR was not put back";
    EXPECT_EQ(kept, 12345);
    // The end never ran: the end state is as the runner left it.
    for (int word = 0; word < count_state_words(); ++word)
        EXPECT_EQ(room->end.words[word], 0xa5a5a5a5a5a5a5a5ULL) << word;
}
#endif

}  // namespace
