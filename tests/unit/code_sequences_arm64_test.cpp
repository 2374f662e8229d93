// The 64-bit ARM encoder of random instruction sequences: a pure function
// of its arguments, every template held to the disassembler (the
// instruction it names, registers the body may write, memory inside the
// scratch), and the sequences run twice from one snapshot ending in one
// state, with the caller's FPCR put back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "units/arm64/code_sequences_arm64.h"
#include "units/code_sequences.h"
#include "units/vector_unit.h"

namespace {

// Sets every hwcap bit, so a template whose needs.hwcap is held against these bits cannot be left
// out for want of a feature. Code made with it may use instructions this processor lacks, so the
// tests below only compare or disassemble it and never run it.
feature_bits every_feature()
{
    feature_bits bits;
    bits.hwcap = ~0ul;
    return bits;
}

std::unique_ptr<code_sequence> make(std::uint64_t seed, std::uint64_t index, const sequence_options& options)
{
    auto sequence = std::make_unique<code_sequence>();
    make_code_sequence(seed, index, options, *sequence);
    return sequence;
}

// The lengths are compared first, so memcmp stays within the bytes both sequences hold. Whatever
// lies in the buffers past length does not count.
bool same_bytes(const code_sequence& a, const code_sequence& b)
{
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, static_cast<size_t>(a.length)) == 0;
}

TEST(code_sequences_arm64, are_a_pure_function_of_seed_index_and_options)
{
    sequence_options options;
    options.instructions = 200;
    options.features = every_feature();
    // Two separate objects are filled from the same arguments, so a byte that came from anything
    // else, such as state left over between calls, could show as a difference.
    const auto first = make(7, 3, options), again = make(7, 3, options);
    EXPECT_EQ(first->instruction_count, 200);
    EXPECT_EQ(first->length % 4, 0);
    EXPECT_TRUE(same_bytes(*first, *again));
    // The whole arrays are compared, so the entries past those the sequence uses must agree as
    // well.
    EXPECT_EQ(0, std::memcmp(first->starts, again->starts, sizeof first->starts));
    EXPECT_EQ(0, std::memcmp(first->compared, again->compared, sizeof first->compared));
    EXPECT_FALSE(same_bytes(*first, *make(7, 4, options)));
    EXPECT_FALSE(same_bytes(*first, *make(8, 3, options)));
    // Seed and index stay as they were for the first sequence; only the features change, which
    // shows that the options too decide the bytes.
    options.features = {};
    EXPECT_FALSE(same_bytes(*first, *make(7, 3, options)));

    auto a = std::make_unique<sequence_state>(), b = std::make_unique<sequence_state>();
    make_sequence_snapshot(7, 3, *a);
    make_sequence_snapshot(7, 3, *b);
    EXPECT_EQ(0, std::memcmp(a.get(), b.get(), sizeof *a));
    make_sequence_snapshot(7, 4, *b);
    EXPECT_NE(0, std::memcmp(a->words, b->words, sizeof a->words));
    EXPECT_NE(0, std::memcmp(a->scratch, b->scratch, sizeof a->scratch));
}

TEST(code_sequences_arm64, name_every_state_word_once)
{
    std::set<std::string> names;
    const int count = count_state_words();
    ASSERT_LE(count, static_cast<int>(most_state_words));
    for (int word = 0; word < count; ++word) {
        char name[32];
        name_state_word(word, name, sizeof name);
        names.insert(name);
    }
    // The set drops a repeated name, so the sizes agree only if each word's name differs from all
    // the others.
    EXPECT_EQ(names.size(), static_cast<size_t>(count));
    for (const char* name : {"x0", "x17", "x19", "x27", "nzcv", "fpcr", "fpsr", "q0[0]", "q31[1]"})
        EXPECT_EQ(names.count(name), 1u) << name;
    // These hold no state to compare: x28 is the base of the body's memory accesses, and the regex
    // for kept registers in the disassembler test refuses all four in the body.
    for (const char* name : {"x18", "x28", "x29", "x30"})
        EXPECT_EQ(names.count(name), 0u) << name;
}

TEST(code_sequences_arm64, leave_out_what_the_processor_lacks)
{
    // hwcap: fp, asimd and aes; none of pmull, sha1, sha2, crc32; then nothing.
    const template_table table = find_sequence_templates();
    // 0x0b is 1 + 2 + 8, so bits 0, 1 and 3 are set. The second round offers no bit at all and
    // leaves just the templates that need none.
    for (unsigned long hwcap : {0x0bul, 0ul}) {
        sequence_options options;
        options.instructions = most_sequence_instructions;
        options.features.hwcap = hwcap;
        std::set<std::string> used;
        for (std::uint64_t index = 0; index < 20; ++index) {
            const auto sequence = make(1, index, options);
            for (int i = 0; i < sequence->instruction_count; ++i) {
                const sequence_template& row = table.templates[sequence->templates[i]];
                // Leaves the bits a row needs and the processor does not offer. With hwcap 0x0b, a
                // row needing 0x10 gives 0x10 and fails, while one needing 0x02 gives 0.
                EXPECT_EQ(row.needs.hwcap & ~hwcap, 0u) << row.mnemonic;
                used.insert(row.mnemonic);
            }
        }
        // Checked both ways: offered, the instruction must turn up somewhere in the 20 sequences;
        // not offered, it must not. Without this, an encoder that left out too much would pass the
        // check of each row above.
        EXPECT_EQ(used.count("aese") != 0, hwcap != 0);
        EXPECT_EQ(used.count("fadd") != 0, hwcap != 0);
        EXPECT_EQ(used.count("crc32cx"), 0u);
        EXPECT_EQ(used.count("madd"), 1u);
    }
}

// The disassembler's instructions of `bytes`: offset, mnemonic, operands.
struct listed {
    // In bytes from the start of the code, read from the listing's hexadecimal: "1c" becomes 28,
    // the eighth instruction.
    int offset;
    std::string mnemonic;
    std::string operands;
};

// Writes the bytes to a temporary file, has the disassembler list it and keeps each line that has
// the form of an instruction. The checks in here are EXPECT, since gtest's ASSERT returns without
// a value and this function returns one.
std::vector<listed> disassemble(const std::uint8_t* bytes, int length)
{
    char path[] = "/tmp/code_sequence_arm64_XXXXXX";
    const int file = mkstemp(path);
    EXPECT_GE(file, 0);
    EXPECT_EQ(write(file, bytes, static_cast<size_t>(length)), length);
    close(file);
    // A raw file has no header to tell its architecture, so -b binary and -m aarch64 name both,
    // and -D disassembles all of it as code.
    const std::string command = std::string(VECLOAD_OBJDUMP) + " -D -b binary -m aarch64 " + path;
    // The disassembler named by the build, on a file of ours.
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c)
    EXPECT_NE(pipe, nullptr);
    std::vector<listed> instructions;
    char line[512];
    // "  1c:\t8b0a0041 \tadd\tx1, x2, x10": offset, word, mnemonic, operands.
    static const std::regex form(R"(^\s*([0-9a-f]+):\s+[0-9a-f]{8}\s+(\S+)\s*(.*)$)");
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        std::string text = line;
        // The pattern's dot does not match a newline, so a line with operands would fail to match
        // with its newline left on. Trailing spaces would end up in the operands.
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        std::smatch parts;
        if (!std::regex_match(text, parts, form))
            continue;
        instructions.push_back({static_cast<int>(std::stol(parts[1], nullptr, 16)), parts[2], parts[3]});
    }
    if (pipe) {
        // pclose waits for the disassembler to end and gives its exit status, so the file is
        // removed only when nothing reads it any more.
        EXPECT_EQ(pclose(pipe), 0);
    }
    unlink(path);
    return instructions;
}

// The bytes a load or store of `mnemonic` with `operands` reaches: its
// register's size, or its own (ldrb, ldrsh), twice for a pair.
int find_access_bytes(const std::string& mnemonic, const std::string& operands)
{
    // The order of the tests matters: ldrsw and ldpsw load 4 bytes into an x register, so they
    // must be caught before the first operand's 'x' is taken for 8. A first operand of another
    // kind leaves 0, and the caller's bound then holds the offset alone.
    int bytes = 0;
    if (mnemonic.size() > 3 && mnemonic.back() == 'b')
        bytes = 1;
    else if (mnemonic.size() > 3 && mnemonic.back() == 'h')
        bytes = 2;
    else if (mnemonic == "ldrsw" || mnemonic == "ldpsw" || operands[0] == 'w' || operands[0] == 's')
        bytes = 4;
    else if (operands[0] == 'x' || operands[0] == 'd')
        bytes = 8;
    else if (operands[0] == 'q')
        bytes = 16;
    // For example, ldp or stp of q registers reaches 2 * 16 = 32 bytes, and ldpsw 2 * 4 = 8.
    return mnemonic.compare(0, 3, "ldp") == 0 || mnemonic == "stp" ? 2 * bytes : bytes;
}

// Each body instruction is its template's, writes none of the registers
// the entry and the landing keep, and reaches memory only inside the
// scratch through x28.
TEST(code_sequences_arm64, match_the_disassembler_for_every_template)
{
    const template_table table = find_sequence_templates();
    // One flag for each row of the table, set when an instruction made from it has been checked.
    // The loop at the end requires them all.
    std::vector<bool> seen(static_cast<size_t>(table.count));
    sequence_options options;
    options.instructions = most_sequence_instructions;
    options.features = every_feature();
    // The word boundaries keep this to general registers: "x18" matches, "v18.4s" and "x1" do not.
    // The stack pointer and the zero registers are refused too.
    static const std::regex kept(R"(\b([wx](18|28|29|30)|sp|wsp|xzr|wzr)\b)");
    // Takes [x28] and [x28, #offset] only. An address of another form, such as one with an index
    // register, is not cut from the operands below, so its x28 trips the search for kept
    // registers.
    static const std::regex memory(R"(\[x28(, #(-?\d+))?\])");
    for (std::uint64_t seed = 1; seed <= 4; ++seed)
        for (std::uint64_t index = 0; index < 12; ++index) {
            const auto sequence = make(seed, index, options);
            const std::vector<listed> listing = disassemble(sequence->bytes, sequence->length);
            // Must stop the test when it fails, because the loop below indexes the listing by
            // starts[i] / 4 and relies on one entry for every 4 bytes.
            ASSERT_EQ(listing.size(), static_cast<size_t>(sequence->length / 4));
            for (const listed& instruction : listing) {
                EXPECT_TRUE(instruction.mnemonic != ".inst" && instruction.mnemonic != "udf")
                    << "at " << instruction.offset << ": " << instruction.operands;
            }
            for (int i = 0; i < sequence->instruction_count; ++i) {
                // Instructions are 4 bytes each, so byte offset 28 is entry 7. Those of the entry
                // and the landing are not among the starts; they are only held to be known
                // instructions, in the loop above.
                const listed& instruction = listing[static_cast<size_t>(sequence->starts[i] / 4)];
                const sequence_template& expected = table.templates[sequence->templates[i]];
                const std::string where = "seed " + std::to_string(seed) + " index " + std::to_string(index) + " at " +
                                          std::to_string(instruction.offset) + ": " + instruction.mnemonic + " " +
                                          instruction.operands;
                EXPECT_EQ(instruction.mnemonic, expected.mnemonic) << where;
                std::smatch access;
                std::string operands = instruction.operands;
                if (std::regex_search(operands, access, memory)) {
                    const int offset = access[2].matched ? std::stoi(access[2]) : 0;
                    EXPECT_GE(offset, 0) << where;
                    // The access must end inside the scratch, not just begin there: a pair of q
                    // registers at offset 32 reaches byte 32 + 32 = 64.
                    EXPECT_LE(offset + find_access_bytes(instruction.mnemonic, operands), sequence_scratch_bytes)
                        << where;
                    // The checked address is taken out, since its x28 is allowed there and would
                    // match the kept registers. The new string is complete before it is assigned,
                    // which matters because access points into the old one.
                    operands = access.prefix().str() + access.suffix().str();
                }
                // Searches every operand, so a kept register that is merely read fails as well as
                // one that is written.
                EXPECT_FALSE(std::regex_search(operands, kept)) << where;
                seen[sequence->templates[i]] = true;
            }
        }
    // A row that none of the 48 sequences used has had none of the checks above, so it counts as a
    // failure.
    for (int row = 0; row < table.count; ++row)
        EXPECT_TRUE(seen[static_cast<size_t>(row)])
            << "never made: " << table.templates[row].mnemonic << " (row " << row << ")";
}

// What one run needs: the frame handed to the entry, and the state that frame.out points to, where
// the end stores its registers.
struct alignas(64) run_room {
    sequence_frame frame;
    sequence_state end;
};

// A page of code: written, then executable and not writable, its
// instruction cache made to see what was written.
struct code_page {
    void* address = nullptr;
    // A multiple of the 4, 16 and 64 KiB pages that 64-bit ARM kernels use, so mprotect and munmap
    // cover whole pages with any of them.
    size_t size = 65536;
};

// The mapping belongs to the caller, who must munmap it. A change to the sequence's bytes has to
// come before this call, since the code is copied here and the page is not writable afterwards.
code_page place_code(const code_sequence& sequence)
{
    code_page page;
    page.address = mmap(nullptr, page.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(page.address, MAP_FAILED);
    std::memcpy(page.address, sequence.bytes, static_cast<size_t>(sequence.length));
    EXPECT_EQ(mprotect(page.address, page.size, PROT_READ | PROT_EXEC), 0);
    char* begin = static_cast<char*>(page.address);
    __builtin___clear_cache(begin, begin + sequence.length);
    return page;
}

// The room is filled with one pattern first, so anything the code fails to store looks the same in
// every run and can be recognised. The pointers must be set after that. The body works on the
// frame's copy of the scratch, which leaves the snapshot unchanged for a second run.
void run(const code_sequence& sequence, const code_page& page, const sequence_state& snapshot, run_room& room)
{
    std::memset(&room, 0xa5, sizeof room);
    room.frame.in = &snapshot;
    room.frame.out = &room.end;
    std::memcpy(room.frame.scratch, snapshot.scratch, sizeof room.frame.scratch);
    enter_code_sequence(static_cast<const char*>(page.address) + sequence.entry, &room.frame);
}

std::uint64_t read_fpcr()
{
    std::uint64_t value;
    // volatile makes the compiler read the register each time, where it could otherwise reuse the
    // value from an earlier call and miss a change.
    asm volatile("mrs %0, fpcr" : "=r"(value));
    return value;
}

TEST(code_sequences_arm64, run_twice_from_one_snapshot_end_in_one_state)
{
    const int words = count_state_words();
    int changed_words = 0, changed_scratch = 0, rounding_modes = 0;
    const std::uint64_t fpcr = read_fpcr();
    for (std::uint64_t index = 0; index < 40; ++index) {
        sequence_options options;
        options.instructions = most_sequence_instructions;
        // This code is executed, so it may use only what this processor reports, unlike the
        // sequences made with every_feature().
        options.features = read_vector_facts().bits;
        const auto sequence = make(11, index, options);
        auto snapshot = std::make_unique<sequence_state>();
        make_sequence_snapshot(11, index, *snapshot);
        // Bits 22 and 23 of FPCR are the rounding mode. Each mode sets its own bit here: mode 2
        // adds 4, and all four together give 1 + 2 + 4 + 8 = 15.
        rounding_modes |= 1 << (snapshot->words[arm64_word_fpcr] >> 22 & 3);
        code_page page = place_code(*sequence);
        auto first = std::make_unique<run_room>(), second = std::make_unique<run_room>();
        run(*sequence, page, *snapshot, *first);
        EXPECT_EQ(read_fpcr(), fpcr) << "index " << index << ": the caller's FPCR was not put back";
        run(*sequence, page, *snapshot, *second);
        munmap(page.address, page.size);
        // Still holding the fill pattern would mean that the entry never stored its stack pointer,
        // which the trap handler below depends on.
        EXPECT_NE(first->frame.resume_sp, 0xa5a5a5a5a5a5a5a5ull);
        EXPECT_EQ(first->frame.resume_sp, second->frame.resume_sp);
        for (int word = 0; word < words; ++word) {
            // Only the bits set in the mask take part, in the comparison of the two runs and in
            // the count of changed words alike.
            const std::uint64_t mask = sequence->compared[word];
            char name[32];
            name_state_word(word, name, sizeof name);
            EXPECT_EQ(first->end.words[word] & mask, second->end.words[word] & mask)
                << "index " << index << " " << name;
            changed_words += (first->end.words[word] & mask) != (snapshot->words[word] & mask);
        }
        // Compared whole, without the mask: the body must leave FPCR as the snapshot set it.
        EXPECT_EQ(first->end.words[arm64_word_fpcr], snapshot->words[arm64_word_fpcr]) << "index " << index;
        EXPECT_EQ(0, std::memcmp(first->frame.scratch, second->frame.scratch, sequence_scratch_bytes))
            << "index " << index;
        changed_scratch += std::memcmp(first->frame.scratch, snapshot->scratch, sequence_scratch_bytes) != 0;
    }
    // The snapshots took every rounding mode, and the sequences did
    // something: most registers and scratches ended other than they began.
    EXPECT_EQ(rounding_modes, 15);
    // Asks that more than half of all words changed over the 40 sequences: with 90 words, more
    // than 1800 of 3600. Without it, code that did nothing would pass every comparison above.
    EXPECT_GT(changed_words, 40 * words / 2);
    EXPECT_GT(changed_scratch, 30);
}

// What the entry loads the end stores: a body of nothing gives back the
// snapshot, every word of it.
TEST(code_sequences_arm64, an_empty_body_ends_in_its_snapshot)
{
    // The instruction count is left at its default, which the check in the loop holds to be 0.
    sequence_options options;
    options.features = read_vector_facts().bits;
    for (std::uint64_t index = 0; index < 4; ++index) {
        const auto sequence = make(5, index, options);
        EXPECT_EQ(sequence->instruction_count, 0);
        auto snapshot = std::make_unique<sequence_state>();
        make_sequence_snapshot(5, index, *snapshot);
        code_page page = place_code(*sequence);
        auto room = std::make_unique<run_room>();
        run(*sequence, page, *snapshot, *room);
        munmap(page.address, page.size);
        for (int word = 0; word < count_state_words(); ++word) {
            char name[32];
            name_state_word(word, name, sizeof name);
            EXPECT_EQ(room->end.words[word] & sequence->compared[word],
                      snapshot->words[word] & sequence->compared[word])
                << name;
        }
        EXPECT_EQ(0, std::memcmp(room->frame.scratch, snapshot->scratch, sequence_scratch_bytes));
    }
}

// Where a trap's handler sends the code: the landing, with the stack
// pointer the entry stored, as the check's handler does.
struct trap_landing {
    const char* begin;
    const char* end;
    const char* landing;
    // Kept as a pointer and read only when the trap comes, because the entry stores resume_sp
    // during the run, after this struct is filled.
    const sequence_frame* frame;
    int traps;
};
// A signal handler takes no argument of ours, so the landing reaches it through this global. The
// pointer itself is volatile, so that its store is really made before the code runs.
trap_landing* volatile landing_for_trap = nullptr;

void land_trap(int, siginfo_t*, void* context)
{
    auto& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
    trap_landing& to = *landing_for_trap;
    const std::uintptr_t pc = machine.pc;
    // A fault outside the code is the test's own. Returning from the handler would only run the
    // faulting instruction again, so the process ends here.
    if (pc < reinterpret_cast<std::uintptr_t>(to.begin) || pc >= reinterpret_cast<std::uintptr_t>(to.end))
        std::abort();
    ++to.traps;
    // Returning from the handler resumes at the saved pc, so changing it there moves execution to
    // the landing. Apart from pc and sp, the registers stay as the body left them.
    machine.pc = reinterpret_cast<std::uintptr_t>(to.landing);
    machine.sp = to.frame->resume_sp;
}

// A trap anywhere in the body (here an undefined instruction put in place
// of one, or a load from address 0) returns to the caller through the landing, with what the caller
// keeps across a call put back: its FPCR, and its own registers, which the
// loop's figures live in.
TEST(code_sequences_arm64, a_trap_in_the_body_returns_through_the_landing)
{
    struct sigaction action = {}, before_illegal = {}, before_access = {};
    action.sa_sigaction = land_trap;
    // Selects the three-argument handler, whose context land_trap needs to change pc and sp.
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    // SIGILL comes from the undefined instruction, SIGSEGV from the load at address 0. The
    // handlers in place before are kept and put back after the loop.
    ASSERT_EQ(sigaction(SIGILL, &action, &before_illegal), 0);
    ASSERT_EQ(sigaction(SIGSEGV, &action, &before_access), 0);
    const std::uint64_t fpcr = read_fpcr();
    sequence_options options;
    options.instructions = 64;
    options.features = read_vector_facts().bits;
    double kept_double = 1.5;
    long kept_count = 0;
    for (std::uint64_t index = 0; index < 16; ++index) {
        auto sequence = make(9, index, options);
        // Steps through the body by index: 0, 4, 8, up to 60. The remainder is at most 62, so
        // trapped + 1 is still one of the 64 instructions when two are replaced.
        const int trapped = static_cast<int>(index * 4 % 63);
        const std::uint32_t udf = 0, zero_x0 = 0xd2800000, load_x0 = 0xf9400000;  // mov x0, #0; ldr x0, [x0]
        if (index % 2 == 0) {
            std::memcpy(sequence->bytes + sequence->starts[trapped], &udf, 4);
        } else {
            std::memcpy(sequence->bytes + sequence->starts[trapped], &zero_x0, 4);
            std::memcpy(sequence->bytes + sequence->starts[trapped + 1], &load_x0, 4);
        }
        auto snapshot = std::make_unique<sequence_state>();
        make_sequence_snapshot(9, index, *snapshot);
        code_page page = place_code(*sequence);
        auto room = std::make_unique<run_room>();
        const char* code = static_cast<const char*>(page.address);
        // The range covers the whole sequence, entry and landing included, so a trap in those is
        // also sent to the landing and shows up in the count.
        trap_landing to = {code, code + sequence->length, code + sequence->landing, &room->frame, 0};
        landing_for_trap = &to;
        run(*sequence, page, *snapshot, *room);
        munmap(page.address, page.size);
        EXPECT_EQ(to.traps, 1) << "index " << index;
        EXPECT_EQ(read_fpcr(), fpcr) << "index " << index;
        // Carried from one round to the next, so a register the landing failed to put back would
        // spoil every later value: 1.5 becomes 1.875, then 2.34375 + 1 = 3.34375.
        kept_double = kept_double * 1.25 + static_cast<double>(index);
        kept_count += static_cast<long>(index);
    }
    landing_for_trap = nullptr;
    sigaction(SIGILL, &before_illegal, nullptr);
    sigaction(SIGSEGV, &before_access, nullptr);
    // Works the same sum out again, in the same order, with no generated code run in between. The
    // other figure is 0 + 1 + ... + 15 = 120.
    double expected_double = 1.5;
    for (int index = 0; index < 16; ++index)
        expected_double = expected_double * 1.25 + index;
    EXPECT_EQ(kept_double, expected_double);
    EXPECT_EQ(kept_count, 120);
}

}  // namespace
