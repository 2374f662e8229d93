// The table of a processor's figures, and every text that lists them: the
// record's schema gives each its key, its description and its shape, and
// the manual page names its record key and its metric.
#include "report/processor_reading.h"

#include "checks/check_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

namespace {

using json = nlohmann::json;

std::string read_file(const char* path)
{
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The words the manual page sets in bold between two of its sections.
std::set<std::string> bold_words(const std::string& page, const char* from, const char* to)
{
    const size_t start = page.find(from), end = page.find(to, start);
    EXPECT_NE(std::string::npos, start) << from;
    std::set<std::string> words;
    const std::string section = page.substr(start, end - start);
    const std::regex bold(R"(^\.(B|BR|RB|BI|IB) +(.*)$)", std::regex::multiline);
    const std::regex word("[a-z][a-z0-9_]*");
    for (auto line = std::sregex_iterator(section.begin(), section.end(), bold); line != std::sregex_iterator();
         ++line) {
        const std::string text = (*line)[2];
        for (auto at = std::sregex_iterator(text.begin(), text.end(), word); at != std::sregex_iterator(); ++at)
            words.insert(at->str());
    }
    return words;
}

TEST(processor_figures, each_entry_names_its_figure_once)
{
    std::set<std::string> fields, keys, metrics;
    for (const figure_entry& entry : figure_table) {
        SCOPED_TRACE(entry.field);
        EXPECT_TRUE(fields.insert(entry.field).second);
        EXPECT_TRUE(keys.insert(entry.key).second);
        if (entry.metric) {
            EXPECT_TRUE(metrics.insert(entry.metric).second);
            // A counter's family, as Prometheus names one.
            EXPECT_TRUE(std::regex_match(entry.metric, std::regex("vecload_[a-z_]+_total")));
        }
        // Its help is a sentence, for the metrics' HELP and the schema's description.
        EXPECT_TRUE(std::regex_match(entry.help, std::regex("[A-Z].*\\.")));
    }
    // The count a figure's entry reads is its field's.
    processor_count count = {};
    count.copy_wrong = 7;
    count.checks_by_check[check_crypto] = 5;
    EXPECT_EQ(7u, read_figure(count, figure_table[figure_copy_wrong]));
    EXPECT_EQ(5u, read_figure(count, figure_table[figure_checks_by_check], check_crypto));
    EXPECT_EQ(0u, read_figure(count, figure_table[figure_checks_by_check], check_copy));
}

TEST(processor_figures, the_schema_has_each_figure_as_the_table_tells_it)
{
    const json schema = json::parse(read_file(VECLOAD_SOURCE_DIR "/docs/record.schema.json"));
    const json& processor = schema["properties"]["processors"]["items"];
    const json& required = processor["required"];
    for (const figure_entry& entry : figure_table) {
        SCOPED_TRACE(entry.key);
        ASSERT_TRUE(processor["properties"].contains(entry.key)) << "not in the schema's processor fields";
        const json& field = processor["properties"][entry.key];
        EXPECT_NE(required.end(), std::find(required.begin(), required.end(), entry.key)) << "not required";
        EXPECT_EQ(entry.help, field.value("description", "")) << "the schema's description";
        if (entry.shape == figure_one) {
            EXPECT_EQ("#/definitions/count", field.value("$ref", ""));
            continue;
        }
        // By check: a count for each row of the checks' table, by its name, and no other.
        EXPECT_EQ("object", field.value("type", ""));
        EXPECT_EQ(false, field.value("additionalProperties", true));
        std::set<std::string> names, told;
        for (int check = 0; check < check_count; ++check)
            names.insert(find_check_row(check).name);
        for (const auto& [name, each] : field["properties"].items()) {
            told.insert(name);
            EXPECT_EQ("#/definitions/count", each.value("$ref", "")) << name;
        }
        EXPECT_EQ(names, told);
    }
}

TEST(processor_figures, the_manual_page_names_each_figures_key_and_metric)
{
    const std::string page = read_file(VECLOAD_SOURCE_DIR "/man/vecload.1");
    const std::set<std::string> record = bold_words(page, "\n.SH RECORD", "\n.SH OPTIONS");
    const std::set<std::string> metrics = bold_words(page, "\n.SH METRICS", "\n.SH OPTIONS");
    for (const figure_entry& entry : figure_table) {
        SCOPED_TRACE(entry.key);
        EXPECT_EQ(1u, record.count(entry.key)) << "the record's key, in RECORD";
        if (entry.metric) {
            EXPECT_EQ(1u, metrics.count(entry.metric)) << "its family, in METRICS";
        }
    }
}

}  // namespace
