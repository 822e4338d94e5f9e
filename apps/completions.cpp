/*
 * Turns the option table from optionNames() into three completion scripts, returned as text. For
 * an option that takes a value, takesFile() is asked first, then choices(); what neither claims is
 * a free value. The three generators sort options this way, so a change in those two helpers
 * reaches bash, zsh and fish together.
 */
#include "completions.h"

#include <set>
#include <vector>

#include "kestrin/encoder/configurations.h"
#include "options.h"

namespace kestrin::cli {

namespace {

bool takesFile(const OptionName& n) { return n.valueName == "FILE" || n.name == "--output"; }

// The fixed values of an option, or empty.
std::vector<std::string> choices(const OptionName& n) {
    if (n.name == "--format") return formatNames();
    if (n.name == "--dump") return dumpNames();
    if (n.name == "--rotate") return {"0", "90", "180", "270"};
    if (n.name == "--size") {
        std::vector<std::string> sizes;
        for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) sizes.push_back(sizeName(row));
        return sizes;
    }
    return {};
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Inside single quotes of a shell word.
std::string quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes in bash or zsh, so the word is
        // closed, an escaped quote added and the word opened again: don't becomes don'\''t.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

std::string bashCompletion() {
    const std::vector<OptionName> names = optionNames();
    std::vector<std::string> all, files, free;
    std::string cases;
    for (const OptionName& n : names) {
        all.push_back(n.name);
        if (!n.alias.empty()) all.push_back(n.alias);
        if (!n.takesValue) continue;
        const std::string words = n.alias.empty() ? n.name : n.alias + "|" + n.name;
        if (takesFile(n)) {
            files.push_back(words);
        } else if (const std::vector<std::string> values = choices(n); !values.empty()) {
            // The values stand between single quotes unescaped and compgen splits them at spaces,
            // so a fixed value may hold neither.
            cases += "        " + words + ")\n            COMPREPLY=($(compgen -W '" + joined(values) +
                     "' -- \"$cur\"))\n            return ;;\n";
        } else {
            free.push_back(words);
        }
    }
    std::string fileWords, freeWords;
    for (const std::string& w : files) fileWords += (fileWords.empty() ? "" : "|") + w;
    for (const std::string& w : free) freeWords += (freeWords.empty() ? "" : "|") + w;
    // The case on the previous word comes first and its branches return, so a dash that starts an
    // option's value is not completed with option names. A free value leaves COMPREPLY empty, and
    // -o default then lets readline offer file names.
    return "# bash completion for kestrin (made from its option table)\n"
           "_kestrin() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    case \"$prev\" in\n"
           "        " + fileWords + ")\n"
           "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "            return ;;\n" +
           cases +
           "        " + freeWords + ")\n"
           "            return ;;\n"
           "    esac\n"
           "    if [[ \"$cur\" == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + joined(all) + "' -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o default -F _kestrin kestrin\n";
}

std::string zshCompletion() {
    std::string out = "#compdef kestrin\n# zsh completion for kestrin (made from its option table)\n_arguments -s \\\n";
    for (const OptionName& n : optionNames()) {
        std::string summary;
        // Brackets, colons and backslashes have a meaning in an _arguments spec, so they get a
        // backslash here; quoted() then handles the shell's own quoting of the whole spec.
        for (char c : n.summary) {
            if (c == '[' || c == ']' || c == ':' || c == '\\') summary += '\\';
            summary += c;
        }
        std::string action;
        if (n.takesValue) {
            action = ":" + n.valueName + ":";
            if (takesFile(n)) {
                action += "_files";
            } else if (const std::vector<std::string> values = choices(n); !values.empty()) {
                action.append("(").append(joined(values)).append(")");
            } else {
                // A single space as the action tells zsh that a value is needed but has no matches
                // to offer.
                action += " ";
            }
        }
        for (const std::string& name : {n.alias, n.name}) {
            if (name.empty()) continue;
            out += "  '" + quoted(name + "[" + summary + "]" + action) + "' \\\n";
        }
    }
    // The option lines end in a backslash; this last one has none, which ends the command.
    out += "  '*:MESSAGE: '\n";
    return out;
}

std::string fishCompletion() {
    std::string out = "# fish completion for kestrin (made from its option table)\n";
    for (const OptionName& n : optionNames()) {
        std::string line = "complete -c kestrin -l " + n.name.substr(2);
        if (!n.alias.empty()) line += " -s " + n.alias.substr(1);
        if (n.takesValue) {
            if (takesFile(n)) {
                // -r asks for a value and -F allows file names; the -x of the other branches asks
                // for a value and turns file names off.
                line += " -r -F";
            } else if (const std::vector<std::string> values = choices(n); !values.empty()) {
                line += " -x -a '" + joined(values) + "'";
            } else {
                line += " -x";
            }
        }
        line += " -d '" + quoted(n.summary) + "'";
        out += line + "\n";
    }
    return out;
}

}  // namespace kestrin::cli
