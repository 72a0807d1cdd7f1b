/*
 * Builds a package's shader files from a folder holding programs.txt and, for each source it
 * names, a .vert and a .frag text file. Source lines expand both stages' includes and scan their
 * constant declarations, register uses and feature names. Family and program lines then give each
 * of the kProgramCount program slots a source and a feature mask. Afterwards every slot must be
 * filled, and each stage is compiled once per distinct set of features it mentions. A program list
 * naming each program's vertex and pixel file is added as initstrings.bin, and the first problem
 * ends the build with a message.
 */
#include "shaders/ShaderBuild.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "d3d9/D3D9ShaderData.h"
#include "render/qmShaders.h"

namespace bvshaders {

namespace {

const uint32_t kProgramCount = qmShaders::kProgramCount;
// Features are bits of a mask, so a source may name at most 16 of them and every mask fits in 32
// bits.
const uint32_t kMaxFeatures = 16;
// The depth limit also stops a file that includes itself from recursing without end.
const int kMaxIncludeDepth = 8;

// referenced has bit i set when the stage's code names the source's i-th feature as a whole word.
struct Stage {
    std::string text;  // includes expanded
    std::vector<d3d9::ShaderConstant> constants;
    uint32_t referenced = 0;  // features the text names
};

// features[i] corresponds to bit i of every mask used with this source.
struct Source {
    std::string name;
    std::vector<std::string> features;
    Stage stages[2];  // vertex, pixel
};

// A null source marks a program slot not yet assigned, which is how duplicate assignments and
// unfilled slots are found.
struct Assignment {
    const Source* source = nullptr;
    uint32_t mask = 0;
    std::string origin;  // manifest line, for reports
};

// Sets *error when given and returns false, so callers can write return Fail(...).
bool Fail(std::string* error, const std::string& text)
{
    if (error)
        *error = text;
    return false;
}

// False only when the file cannot be opened; the text is read whole in binary mode, so '\r'
// characters stay for the readers to handle.
bool ReadText(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    *text = buffer.str();
    return true;
}

// regex_match needs the whole text to match, so names starting with a digit or holding any other
// character are refused.
bool IsIdentifier(const std::string& text)
{
    static const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
    return std::regex_match(text, identifier);
}

// Expands `#include "file"` lines (files of the source folder only).
bool Expand(const std::string& dir, const std::string& file, int depth, std::string* out, std::string* error)
{
    // depth is 0 for the stage file itself, so at most eight levels of nested includes are
    // followed before failing.
    if (depth > kMaxIncludeDepth)
        return Fail(error, file + ": includes nest too deep");
    // Only plain file names are accepted: any '/' or '\\' is refused, as is an empty name.
    if (file.find('/') != std::string::npos || file.find('\\') != std::string::npos || file.empty())
        return Fail(error, file + ": includes name files of the shader folder only");
    std::string text;
    if (!ReadText(dir + "/" + file, &text))
        return Fail(error, file + ": cannot be read");
    // An include line may hold only the directive and a quoted name with white space around; any
    // other line is copied through unchanged.
    static const std::regex include("^\\s*#\\s*include\\s+\"([^\"]*)\"\\s*$");
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::smatch match;
        if (std::regex_match(line, match, include)) {
            // A failure deep in the chain gets each including file and line prefixed, as in
            // "a.vert:3: b.inc:7: c.inc: cannot be read".
            if (!Expand(dir, match[1].str(), depth + 1, out, error)) {
                *error = file + ":" + std::to_string(number) + ": " + *error;
                return false;
            }
            *out += "#line " + std::to_string(number + 1) + "\n";
            continue;
        }
        *out += line + "\n";
    }
    return true;
}

std::string StripComments(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "//") == 0) {
            while (i < text.size() && text[i] != '\n')
                ++i;
            out += '\n';
        } else if (text.compare(i, 2, "/*") == 0) {
            size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 1;
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

// True when reg lies in [first, first + count) of a constant of the given set, with first widened
// so the sum cannot wrap; c4 with count 3 covers 4, 5 and 6.
bool InConstant(const std::vector<d3d9::ShaderConstant>& constants, d3d9::ShaderRegisterSet set, uint32_t reg)
{
    for (const d3d9::ShaderConstant& c : constants)
        if (c.set == set && reg >= c.first && reg < static_cast<uint32_t>(c.first) + c.count)
            return true;
    return false;
}

// Reads the stage's constant declarations and checks its register uses.
bool ScanStage(const Source& source, d3d9::ShaderStage kind, Stage* stage, std::string* error)
{
    const std::string where = source.name + (kind == d3d9::kShaderStage_Vertex ? ".vert" : ".frag");
    // A declaration reads "//@constant NAME REG [COUNT]" with REG being c, b, s or vs plus a
    // number; any other //@ text fails the build.
    static const std::regex declaration("//@constant\\s+(\\w+)\\s+(c|b|s|vs)(\\d+)(?:\\s+(\\d+))?\\s*");
    std::istringstream lines(stage->text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t at = line.find("//@");
        if (at == std::string::npos)
            continue;
        std::string directive = line.substr(at);
        std::smatch match;
        if (!std::regex_match(directive, match, declaration))
            return Fail(error, where + ": bad declaration \"" + directive + "\"");
        const std::string letter = match[2].str();
        const bool vertex = kind == d3d9::kShaderStage_Vertex;
        // vs registers are vertex-stage samplers and s registers pixel-stage samplers, and each is
        // refused in the other stage.
        if ((letter == "vs" && !vertex) || (letter == "s" && vertex))
            return Fail(error, where + ": " + match[1].str() + ": samplers are s0..s15 in pixel shaders and "
                                                           "vs0..vs3 in vertex shaders");
        d3d9::ShaderConstant constant;
        constant.name = match[1].str();
        // s and vs both land in the sampler set; the stage kind tells them apart.
        constant.set = letter == "c"   ? d3d9::kRegisterSet_Float4
                       : letter == "b" ? d3d9::kRegisterSet_Bool
                                       : d3d9::kRegisterSet_Sampler;
        // Register and count are clamped to 0xFFFF to fit their 16-bit fields, and a missing count
        // means 1.
        constant.first = static_cast<uint16_t>(std::min<unsigned long>(std::stoul(match[3].str()), 0xFFFF));
        constant.count = static_cast<uint16_t>(
            match[4].matched ? std::min<unsigned long>(std::stoul(match[4].str()), 0xFFFF) : 1);
        stage->constants.push_back(constant);
    }
    std::vector<uint8_t> ignored;
    std::string reason;
    // The stage is compiled once without feature defines only to learn whether it builds; its
    // output is thrown away and the variants are compiled later.
    if (!d3d9::WriteShaderData(kind, stage->text, stage->constants, &ignored, &reason))
        return Fail(error, where + ": " + reason);

    // Register uses are checked on comment-free code: each dx_VC[n] in a vertex stage or dx_PC[n]
    // in a pixel stage must fall in a declared float4 constant.
    const std::string code = StripComments(stage->text);
    const std::string array = kind == d3d9::kShaderStage_Vertex ? "dx_VC" : "dx_PC";
    const std::regex use(array + "\\[\\s*(\\d+)\\s*\\]");
    for (std::sregex_iterator it(code.begin(), code.end(), use), end; it != end; ++it) {
        uint32_t reg = static_cast<uint32_t>(std::stoul((*it)[1].str()));
        if (!InConstant(stage->constants, d3d9::kRegisterSet_Float4, reg))
            return Fail(error, where + ": " + (*it)[0].str() + " is in no declared constant");
    }
    // Each uniform sampler named s<n> or vs<n> must match the stage kind and lie in a declared
    // sampler range.
    static const std::regex sampler("uniform\\s+\\w*sampler\\w*\\s+(vs|s)(\\d+)\\s*;");
    for (std::sregex_iterator it(code.begin(), code.end(), sampler), end; it != end; ++it) {
        uint32_t reg = static_cast<uint32_t>(std::stoul((*it)[2].str()));
        const bool vertexName = (*it)[1].str() == "vs";
        if (vertexName != (kind == d3d9::kShaderStage_Vertex) ||
            !InConstant(stage->constants, d3d9::kRegisterSet_Sampler, reg))
            return Fail(error, where + ": sampler " + (*it)[1].str() + (*it)[2].str() + " is not declared");
    }
    // Features count as referenced only when they appear as whole identifiers, so a feature name
    // inside a longer identifier does not count.
    static const std::regex word("[A-Za-z_][A-Za-z0-9_]*");
    std::set<std::string> words;
    for (std::sregex_iterator it(code.begin(), code.end(), word), end; it != end; ++it)
        words.insert(it->str());
    for (size_t i = 0; i < source.features.size(); ++i)
        if (words.count(source.features[i]))
            stage->referenced |= 1u << i;
    return true;
}

// Everything from the first '#' is dropped before splitting on white space, so blank and
// comment-only lines give no tokens.
std::vector<std::string> Tokens(const std::string& line)
{
    std::string text = line.substr(0, line.find('#'));
    std::istringstream in(text);
    std::vector<std::string> tokens;
    std::string token;
    while (in >> token)
        tokens.push_back(token);
    return tokens;
}

// Each name from names[first] on sets the bit of its position in source.features, and an unknown
// name fails; with features A B C, the names C A give mask 5.
bool FeatureMask(const Source& source, const std::vector<std::string>& names, size_t first, uint32_t* mask,
                 std::string* error)
{
    *mask = 0;
    for (size_t i = first; i < names.size(); ++i) {
        size_t bit = 0;
        while (bit < source.features.size() && source.features[bit] != names[i])
            ++bit;
        if (bit == source.features.size())
            return Fail(error, names[i] + " is not a feature of " + source.name);
        *mask |= 1u << bit;
    }
    return true;
}

// Lower-case hex without a prefix, used in variant file names: 10 gives "a".
std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "%x", value);
    return text;
}

}  // namespace

bool BuildShaders(const std::string& sourceDir, const std::string& packageName, ShaderBuildResult* out,
                  std::string* error)
{
    std::string manifest;
    // Every other source file is found through programs.txt, so it must be readable.
    if (!ReadText(sourceDir + "/programs.txt", &manifest))
        return Fail(error, sourceDir + "/programs.txt: cannot be read");

    // Assignments keep pointers into sources; they stay valid because std::map never moves its
    // elements when others are inserted.
    std::map<std::string, Source> sources;
    std::vector<Assignment> programs(kProgramCount);
    std::istringstream lines(manifest);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const std::string where = "programs.txt:" + std::to_string(number) + ": ";
        std::vector<std::string> t = Tokens(line);
        if (t.empty())
            continue;
        // A source must come before any family or program line naming it, since those look it up
        // at once.
        if (t[0] == "source" && t.size() >= 2) {
            if (!IsIdentifier(t[1]) || sources.count(t[1]))
                return Fail(error, where + "source " + t[1] + " is not a new name");
            // t.size() is at least 2 here, so t.size() - 2 is the feature count and cannot wrap.
            if (t.size() - 2 > kMaxFeatures)
                return Fail(error, where + "more than " + std::to_string(kMaxFeatures) + " features");
            Source source;
            source.name = t[1];
            for (size_t i = 2; i < t.size(); ++i) {
                if (!IsIdentifier(t[i]))
                    return Fail(error, where + t[i] + " is not a feature name");
                for (const std::string& f : source.features)
                    if (f == t[i])
                        return Fail(error, where + t[i] + " given twice");
                source.features.push_back(t[i]);
            }
            const d3d9::ShaderStage kinds[2] = {d3d9::kShaderStage_Vertex, d3d9::kShaderStage_Pixel};
            const char* extensions[2] = {".vert", ".frag"};
            // Both stages are expanded and scanned as soon as the source line is read, before any
            // later manifest line.
            for (int s = 0; s < 2; ++s) {
                std::string reason;
                if (!Expand(sourceDir, source.name + extensions[s], 0, &source.stages[s].text, &reason))
                    return Fail(error, where + reason);
                if (!ScanStage(source, kinds[s], &source.stages[s], &reason))
                    return Fail(error, reason);
            }
            sources[source.name] = std::move(source);
        } else if (t[0] == "family" && t.size() == 3) {
            auto found = sources.find(t[2]);
            if (found == sources.end())
                return Fail(error, where + "unknown source " + t[2]);
            int selector = -1;
            // The selector is found by exact match against each engine selector's name.
            for (int s = 0; s < qmShaders::kSelector_Count; ++s)
                if (t[1] == qmShaders::GetSelectorInfo(static_cast<qmShaders::Selector>(s)).m_name)
                    selector = s;
            if (selector < 0)
                return Fail(error, where + "unknown selector " + t[1]);
            const qmShaders::SelectorInfo& info = qmShaders::GetSelectorInfo(static_cast<qmShaders::Selector>(selector));
            // The counts must match because the source's feature bits are used directly as the
            // selector's mask bits.
            if (found->second.features.size() != info.m_featureCount)
                return Fail(error, where + t[1] + " has " + std::to_string(info.m_featureCount) + " features, " +
                                       t[2] + " " + std::to_string(found->second.features.size()));
            // Every mask of the selector's features is tried; each one mapped to a program slot
            // gives that slot this source and mask, so two features try masks 0 to 3.
            for (uint32_t mask = 0; mask < (1u << info.m_featureCount); ++mask) {
                int32_t index = qmShaders::SelectProgramIndex(static_cast<qmShaders::Selector>(selector), mask);
                if (index == qmShaders::kNoProgram)
                    continue;
                Assignment& a = programs[static_cast<uint32_t>(index)];
                // A slot may be assigned once across all family and program lines; the message
                // names the earlier manifest line.
                if (a.source)
                    return Fail(error, where + "program " + std::to_string(index) + " already comes from " + a.origin);
                a = {&found->second, mask, where};
            }
        } else if (t[0] == "program" && t.size() >= 3) {
            char* end = nullptr;
            // program N SOURCE [FEATURE ...] fills one slot, N being plain decimal below
            // kProgramCount.
            unsigned long index = std::strtoul(t[1].c_str(), &end, 10);
            if (t[1].empty() || *end != 0 || index >= kProgramCount)
                return Fail(error, where + "program number " + t[1] + " out of range");
            auto found = sources.find(t[2]);
            if (found == sources.end())
                return Fail(error, where + "unknown source " + t[2]);
            Assignment& a = programs[index];
            if (a.source)
                return Fail(error, where + "program " + t[1] + " already comes from " + a.origin);
            uint32_t mask = 0;
            std::string reason;
            if (!FeatureMask(found->second, t, 3, &mask, &reason))
                return Fail(error, where + reason);
            a = {&found->second, mask, where};
        } else {
            return Fail(error, where + "expected source, family or program");
        }
    }

    ShaderBuildResult result;
    const char* extensions[2] = {".vs", ".ps"};
    const d3d9::ShaderStage kinds[2] = {d3d9::kShaderStage_Vertex, d3d9::kShaderStage_Pixel};
    // Slots are visited in order, so result.programs lines up with the program numbers.
    for (uint32_t p = 0; p < kProgramCount; ++p) {
        const Assignment& a = programs[p];
        if (!a.source)
            return Fail(error, "programs.txt: program " + std::to_string(p) + " has no source");
        ProgramShaders shaders;
        for (int s = 0; s < 2; ++s) {
            const Stage& stage = a.source->stages[s];
            // Only features the stage names go into its variant, so masks that differ in unnamed
            // features share one file: mask 0b110 on a stage naming only bit 1 gives
            // <source>_2.vs, and no named features give <source>.vs.
            const uint32_t effective = a.mask & stage.referenced;
            std::string file = a.source->name + (effective ? "_" + Hex(effective) : "") + extensions[s];
            // Each distinct file is compiled once; later programs using it only record its name.
            if (!result.files.count(file)) {
                std::string text;
                for (size_t bit = 0; bit < a.source->features.size(); ++bit)
                    if (effective & (1u << bit))
                        text += "#define " + a.source->features[bit] + " 1\n";
                if (effective)
                    text += "#line 1\n";
                text += stage.text;
                std::vector<uint8_t> block;
                std::string reason;
                if (!d3d9::WriteShaderData(kinds[s], text, stage.constants, &block, &reason))
                    return Fail(error, file + ": " + reason);
                result.files[file] = std::move(block);
            }
            (s == 0 ? shaders.vertexFile : shaders.pixelFile) = file;
        }
        result.programs.push_back(shaders);
    }
    for (const ProgramShaders& shaders : result.programs)
        if (packageName.size() + 2 + std::max(shaders.vertexFile.size(), shaders.pixelFile.size()) > 127)
            return Fail(error, shaders.vertexFile + ": asset names must stay below 128 characters");
    // The program list goes into the package as one more file next to the shaders.
    result.files["initstrings.bin"] = WriteProgramList(packageName, result.programs);
    *out = std::move(result);
    return true;
}

std::vector<uint8_t> WriteProgramList(const std::string& packageName, const std::vector<ProgramShaders>& programs)
{
    std::vector<uint8_t> list;
    auto put = [&](const std::string& file) {
        const std::string name = packageName + ":" + file;
        list.push_back(static_cast<uint8_t>(name.size() + 1));
        list.insert(list.end(), name.begin(), name.end());
        list.push_back(0);
    };
    for (const ProgramShaders& shaders : programs) {
        put(shaders.vertexFile);
        put(shaders.pixelFile);
    }
    return list;
}

}  // namespace bvshaders
