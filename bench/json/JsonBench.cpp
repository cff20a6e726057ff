// JsonObject beside RapidJSON (UTF-8 and UTF-16 DOM) and nlohmann ordered_json: (a) protocol
// messages, each parsed, read at two members, given one more and serialised; (b) three large
// public documents, parsed and serialised.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "json/JsonObject.h"

namespace {

// Shapes of the account and channel messages, 100 to 600 bytes.
const std::vector<std::string>& Messages() {
    // Built on the first call and shared by every message benchmark, which fetches it before its
    // timed loop. Some texts end in spaces, so skipping white space is part of the work; others
    // bring escapes, Chinese text, nested arrays and plain numbers, which make the libraries
    // differ in more than member lookup.
    static const std::vector<std::string> messages = {
        R"({"m":"lg_bk","lg_bk_st":"0","idx":"12","nam":"Alice","usr":"alice01","pwd":"s3cret!","eml":"alice@example.com","qq":"123456789"})",
        R"({"m":"lg_bk","lg_bk_st":"-2"})"
        R"(                                                                                    )",
        R"({"m":"lg_rt","usr":"zhang.wei","pwd":"p@ss\"word\\2026","dvc":"Windows"})"
        R"(                                )",
        R"({"m":"pt_rn","pt_vl":"8f14e45fceea167a5a36dedd4bea2543","srv_tm":"2026-12-21 11:02:33","ver":"0.7.23"})",
        R"({"m":"cd_rt","pt_vl":"8f14e45fceea167a5a36dedd4bea2543","eml":"wei.zhang@example.cn"})"
        R"(                     )",
        R"({"m":"rg_bk","rg_bk_st":"0","idx":"57","nam":"张伟","usr":"zhang.wei","eml":"wei.zhang@example.cn","qq":"987654321","msg":"注册成功，欢迎使用！"})",
        R"({"m":"cd_ck","cd":"493021","nam":"张伟","pwd":"correct horse battery staple","eml":"wei.zhang@example.cn"})",
        R"({"$plugin":"Weather","target":"server","local_mode":"query","city":"Shanghai","days":"3","units":"metric","lang":"zh-CN"})",
        R"({"$plugin":"Weather","target":"local","m":"wt_bk","city":"Shanghai","forecast":[{"day":"Mon","hi":"12","lo":"5","sky":"多云"},{"day":"Tue","hi":"14","lo":"7","sky":"晴"},{"day":"Wed","hi":"9","lo":"3","sky":"小雨"},{"day":"Thu","hi":"8","lo":"2","sky":"阴"},{"day":"Fri","hi":"11","lo":"4","sky":"多云"},{"day":"Sat","hi":"13","lo":"6","sky":"晴"}],"updated":"2026-12-21T11:00:00+08:00","source":"station 58367"})",
        R"({"target":"client","local_mode":"$connect","$plugin":"Notes","PluginName":"Notes","Version":"1.2.0"})",
        R"({"m":"return_userdata","target":"local","$plugin":"Notes","name":"Alice","user":"alice01","email":"alice@example.com","qq":"123456789"})",
        R"({"$plugin":"Chat","target":"server","m":"msg_send","to":"bob","text":"Hello Bob! Are we still on for lunch tomorrow? Let me know \u2014 I can book a table at noon. The place on the corner has a new menu, and they finally take reservations online, so we would not have to queue like last time. If noon is too early for you, half past twelve works as well; I have a call at two, so anything before half past one is fine. Bring the printed plan if you have it.","ts":"1766314953","index":"12"})",
        R"({"$plugin":"Chat","target":"local","m":"msg_recv","from":"bob","text":"Sure, noon works. See you there\n-- Bob","ts":"1766314990","attachments":[],"read":false,"seq":1042})",
        R"({"$plugin":"Market","target":"server","m":"order","item":"sword_of_dawn","qty":"1","price":"1200","currency":"gold","note":"gift for a friend","index":"12"})",
        R"({"$plugin":"Market","target":"local","m":"order_bk","st":"0","order_id":"A-77812-QZ","balance":"8800","items":[{"id":"sword_of_dawn","qty":1},{"id":"potion","qty":12}],"expires":"2027-01-21"})",
        R"({"$plugin":"Files","target":"server","m":"list","dir":"/home/alice/Documents/Projects/2026/Q4/reports","sort":"mtime","desc":"1","limit":"50","offset":"0","filter":"*.pdf"})",
        R"({"$plugin":"Files","target":"local","m":"list_bk","entries":[{"n":"annual.pdf","s":482113,"t":1766000000},{"n":"budget.pdf","s":99812,"t":1765000000},{"n":"plan.pdf","s":23001,"t":1764000000},{"n":"minutes-2026-12-01.pdf","s":5120,"t":1764500000},{"n":"minutes-2026-11-03.pdf","s":6013,"t":1762100000},{"n":"travel \u0026 expenses.pdf","s":73311,"t":1761000000},{"n":"contract-v2.pdf","s":301772,"t":1760000000},{"n":"notes.pdf","s":1024,"t":1759000000}],"total":8,"more":false})",
        R"({"m":"lg_bk","lg_bk_st":"-4","reason":"account suspended after repeated failed logins; contact support@example.com to restore access","until":"2027-01-01 00:00:00"})",
        R"({"$plugin":"Music","target":"local","m":"now_playing","title":"月光","artist":"Chopin","album":"Nocturnes","pos":"83.5","len":"312.0","vol":0.75,"shuffle":true,"queue":["晴天","稻香","Clair de Lune"]})",
        R"({"$plugin":"Stats","target":"server","m":"report","cpu":"23.5","mem":"812","fps":"59.94","gpu":"NVIDIA","driver":"550.54","os":"Debian 12","uptime":"86400","plugins":"7","index":"12"})",
    };
    return messages;
}

// Counts the input text only, not the added member. The benchmarks call it after their timed loop,
// so the summing costs them nothing.
size_t MessageBytes() {
    size_t total = 0;
    for (const auto& m : Messages())
        total += m.size();
    return total;
}

// The messages are read at "m" (or "$plugin") and "target", and given an "index".
void Ours(benchmark::State& state) {
    const auto& messages = Messages();
    for (auto _ : state) {
        for (const std::string& text : messages) {
            tessarin::JsonObject doc;
            doc.Parse(text);
            std::string a = doc.GetText("m");
            std::string b = doc.GetText("target");
            doc.SetText("index", "12");
            std::string out = doc.ToText();
            // Tells the compiler that the results are used; without this it could drop work whose
            // outcome nobody reads.
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            benchmark::DoNotOptimize(out);
        }
    }
    // An inverted rate is time per item, in seconds: 1000 iterations over 20 messages in 10 ms are
    // 20000 messages, or 500 ns each.
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * messages.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MessageBytes()));
}

// FindMember reports a missing name through MemberEnd, where RapidJSON's operator[] would assert;
// some messages have no "m" or no "target" and give empty text. The object must really be a JSON
// object. Passing the length keeps texts with an embedded zero whole.
std::string RapidText(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString())
        return {};
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

void RapidUtf8(benchmark::State& state) {
    const auto& messages = Messages();
    for (auto _ : state) {
        for (const std::string& text : messages) {
            rapidjson::Document doc;
            doc.Parse(text.data(), text.size());
            std::string a = RapidText(doc, "m");
            std::string b = RapidText(doc, "target");
            // The name is a literal and is only referred to, while the value is copied into the
            // document's allocator. AddMember appends without searching, so a message that already
            // has an "index" is written with two.
            doc.AddMember("index", rapidjson::Value("12", doc.GetAllocator()), doc.GetAllocator());
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            doc.Accept(writer);
            // The buffer is copied into a std::string so that this side ends with the same kind of
            // result as ToText does.
            std::string out(buffer.GetString(), buffer.GetSize());
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * messages.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MessageBytes()));
}

using Utf16Document = rapidjson::GenericDocument<rapidjson::UTF16<>>;
using Utf16Value = rapidjson::GenericValue<rapidjson::UTF16<>>;

// UTF-8 text at the edges, as our interface gives it.
std::string ToUtf8(const Utf16Value& v) {
    rapidjson::GenericStringStream<rapidjson::UTF16<>> in(v.GetString());
    rapidjson::StringBuffer out;
    // Bounded by the length, not by a terminating zero, so an embedded zero does not end the text
    // early. Each Transcode call handles one character and may read two units for a surrogate
    // pair, which is why the position comes from Tell and not from a counter.
    while (in.Tell() < v.GetStringLength()) {
        rapidjson::Transcoder<rapidjson::UTF16<>, rapidjson::UTF8<>>::Transcode(in, out);
    }
    return std::string(out.GetString(), out.GetSize());
}

// The wide name is needed because UTF16<> stores its text as wchar_t. A missing or non-text member
// gives empty text, as in RapidText.
std::string RapidText16(const Utf16Value& object, const wchar_t* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || !it->value.IsString())
        return {};
    return ToUtf8(it->value);
}

void RapidUtf16(benchmark::State& state) {
    const auto& messages = Messages();
    for (auto _ : state) {
        for (const std::string& text : messages) {
            Utf16Document doc;
            rapidjson::MemoryStream stream(text.data(), text.size());
            // Reads UTF-8 bytes and stores UTF-16, converting while it parses; the stream ends at
            // the given size. This conversion and the one back are part of what is measured.
            doc.ParseStream<rapidjson::kParseDefaultFlags, rapidjson::UTF8<>>(stream);
            std::string a = RapidText16(doc, L"m");
            std::string b = RapidText16(doc, L"target");
            // Name and value are both copied into the document here, unlike the name in RapidUtf8.
            doc.AddMember(Utf16Value(L"index", doc.GetAllocator()),
                          Utf16Value(L"12", doc.GetAllocator()), doc.GetAllocator());
            rapidjson::StringBuffer buffer;
            // The two encodings are the source and the target: the writer takes the document's
            // UTF-16 and puts out UTF-8.
            rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF16<>, rapidjson::UTF8<>>
                writer(buffer);
            doc.Accept(writer);
            std::string out(buffer.GetString(), buffer.GetSize());
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * messages.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MessageBytes()));
}

void Nlohmann(benchmark::State& state) {
    const auto& messages = Messages();
    for (auto _ : state) {
        for (const std::string& text : messages) {
            // The arguments mean no callback and no exceptions: bad input would give a discarded
            // value instead of a throw. ordered_json keeps members in the order they were added.
            auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
            auto read = [&](const char* name) {
                auto it = doc.find(name);
                return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            std::string a = read("m");
            std::string b = read("target");
            // operator[] looks the name up first, so an "index" already there is overwritten and
            // not doubled.
            doc["index"] = "12";
            std::string out = doc.dump();
            benchmark::DoNotOptimize(a);
            benchmark::DoNotOptimize(b);
            benchmark::DoNotOptimize(out);
        }
    }
    state.counters["ns_per_message"] =
        benchmark::Counter(static_cast<double>(state.iterations() * messages.size()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * MessageBytes()));
}

// Binary mode keeps the byte count equal to the file's size. A file that cannot be opened gives
// empty text, and both DocumentParse and MissingDocument take that as missing.
std::string ReadDocument(const std::string& name) {
    std::ifstream in(std::string(TESSARIN_BENCH_DATA) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Document parse and serialise, for each library. MB/s counts the document's bytes.
template <typename Parse>
void DocumentParse(benchmark::State& state, const std::string& name, Parse parse) {
    // Read once before the loop, so the disk is not timed. The document that parse builds is
    // destroyed inside the call, so freeing it is timed.
    std::string text = ReadDocument(name);
    if (text.empty()) {
        // After SkipWithError the benchmark has to return without entering its loop.
        state.SkipWithError("document missing");
        return;
    }
    for (auto _ : state)
        parse(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void OursParse(benchmark::State& state, const std::string& name) {
    DocumentParse(state, name, [](const std::string& text) {
        tessarin::JsonObject doc;
        // A parse that stops at an error would look fast, so it throws instead of being counted.
        if (!doc.Parse(text))
            throw std::runtime_error("parse");
        benchmark::DoNotOptimize(doc);
    });
}
// Parses once outside the loop and times ToText alone. The rate counts the bytes of the input
// file, whatever the length of the output, so the libraries' serialise rates share one measure.
void OursWrite(benchmark::State& state, const std::string& name) {
    tessarin::JsonObject doc;
    std::string text = ReadDocument(name);
    doc.Parse(text);
    for (auto _ : state) {
        std::string out = doc.ToText();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Rapid8Parse(benchmark::State& state, const std::string& name) {
    DocumentParse(state, name, [](const std::string& text) {
        rapidjson::Document doc;
        doc.Parse(text.data(), text.size());
        if (doc.HasParseError())
            throw std::runtime_error("parse");
        benchmark::DoNotOptimize(doc);
    });
}
void Rapid8Write(benchmark::State& state, const std::string& name) {
    rapidjson::Document doc;
    std::string text = ReadDocument(name);
    doc.Parse(text.data(), text.size());
    for (auto _ : state) {
        // A new buffer each time, so its growth is timed along with the writing; reusing one would
        // leave out allocations that the std::string results of the others include.
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        std::string out(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Rapid16Parse(benchmark::State& state, const std::string& name) {
    DocumentParse(state, name, [](const std::string& text) {
        Utf16Document doc;
        rapidjson::MemoryStream stream(text.data(), text.size());
        // The text is converted as it is read, with no separate UTF-16 copy of the whole file
        // beforehand.
        doc.ParseStream<rapidjson::kParseDefaultFlags, rapidjson::UTF8<>>(stream);
        if (doc.HasParseError())
            throw std::runtime_error("parse");
        benchmark::DoNotOptimize(doc);
    });
}
void Rapid16Write(benchmark::State& state, const std::string& name) {
    Utf16Document doc;
    std::string text = ReadDocument(name);
    rapidjson::MemoryStream stream(text.data(), text.size());
    // This conversion to UTF-16 lies outside the loop; only the way back to UTF-8 is timed.
    doc.ParseStream<rapidjson::kParseDefaultFlags, rapidjson::UTF8<>>(stream);
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF16<>, rapidjson::UTF8<>> writer(
            buffer);
        doc.Accept(writer);
        std::string out(buffer.GetString(), buffer.GetSize());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void NlohmannParse(benchmark::State& state, const std::string& name) {
    DocumentParse(state, name, [](const std::string& text) {
        // Called with its default arguments, parse throws on bad input by itself, so no check
        // follows.
        auto doc = nlohmann::ordered_json::parse(text);
        benchmark::DoNotOptimize(doc);
    });
}
void NlohmannWrite(benchmark::State& state, const std::string& name) {
    auto doc = nlohmann::ordered_json::parse(ReadDocument(name));
    // Reads the file a second time just for its size; both reads come before the timed loop.
    size_t bytes = ReadDocument(name).size();
    for (auto _ : state) {
        std::string out = doc.dump();
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// Each name serves twice: with .json added as the file name, and bare as the middle part of the
// benchmark's name.
const char* const kDocuments[] = {"twitter", "citm_catalog", "canada"};

// The path of the first document that cannot be read or is empty; empty when all are there.
std::string MissingDocument() {
    for (const char* doc : kDocuments) {
        std::string name = std::string(doc) + ".json";
        if (ReadDocument(name).empty())
            return std::string(TESSARIN_BENCH_DATA) + "/" + name;
    }
    return {};
}

// Registers 4 message cases and, for each of the 3 documents, 4 parse and 4 serialise cases: 28 in
// all.
int Register() {
    benchmark::RegisterBenchmark("message/ours", Ours);
    benchmark::RegisterBenchmark("message/rapidjson_utf8", RapidUtf8);
    benchmark::RegisterBenchmark("message/rapidjson_utf16", RapidUtf16);
    benchmark::RegisterBenchmark("message/nlohmann_ordered", Nlohmann);
    for (const char* doc : kDocuments) {
        std::string file = std::string(doc) + ".json";
        auto add = [&](const char* work, const char* library, auto function) {
            benchmark::RegisterBenchmark(
                (std::string(work) + "/" + doc + "/" + library).c_str(),
                [function, file](benchmark::State& state) { function(state, file); })
                ->Unit(benchmark::kMillisecond);
        };
        add("parse", "ours", OursParse);
        add("parse", "rapidjson_utf8", Rapid8Parse);
        add("parse", "rapidjson_utf16", Rapid16Parse);
        add("parse", "nlohmann_ordered", NlohmannParse);
        add("serialise", "ours", OursWrite);
        add("serialise", "rapidjson_utf8", Rapid8Write);
        add("serialise", "rapidjson_utf16", Rapid16Write);
        add("serialise", "nlohmann_ordered", NlohmannWrite);
    }
    return 0;
}

// Exists for its initialiser, which runs before main, so all cases are registered by the time main
// starts them. The return value of Register has no other use.
const int registered = Register();

}  // namespace

// Takes the place of BENCHMARK_MAIN in order to check the documents first. The check covers every
// run, even one whose filter selects message cases only.
int main(int argc, char** argv) {
    // The documents lie beside the repository; without them the document cases would stop
    // inside a parser, so say which file is missing instead.
    if (std::string missing = MissingDocument(); !missing.empty()) {
        std::fprintf(stderr, "json_bench: missing or empty document %s\n", missing.c_str());
        return 1;
    }
    // Initialize removes the flags it knows from argv, so it has to come before the next call,
    // which reports whatever is left as an error.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
