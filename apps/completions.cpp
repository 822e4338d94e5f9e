/*
 * Builds the bash, zsh and fish completion scripts as strings from three option tables: the main
 * one, that of serve and that of verify. For the main options each shell sorts values by the same
 * tests in the same order: a file, the property names of --set, a fixed list, or free text. The
 * zsh and fish helpers run over all three tables, while bash treats the two subcommands with
 * shorter code of its own. Text from the tables lands inside quoted shell words, so the escaping
 * here decides whether the scripts parse.
 */
#include "completions.h"

#include <set>
#include <vector>

#include "kestrin/control/dispatch.h"
#include "kestrin/encoder/configurations.h"
#include "options.h"
#include "serve/serve_options.h"
#include "verify/verify_options.h"

namespace kestrin::cli {

namespace {

// --output is named on its own, so it completes files whatever its value is called in the table.
bool takesFile(const OptionName& n) { return n.valueName == "FILE" || n.name == "--output"; }

// The fixed values of an option, or empty.
std::vector<std::string> choices(const OptionName& n) {
    if (n.name == "--format") return formatNames();
    if (n.name == "--dump") return dumpNames();
    if (n.name == "--rotate") return {"0", "90", "180", "270"};
    if (n.name == "--compaction") return {"optimal", "exact"};
    if (n.name == "--size") {
        std::vector<std::string> sizes;
        for (int16_t row = 0; row < CONFIGURATION_COUNT; ++row) sizes.push_back(sizeName(row));
        return sizes;
    }
    // An empty list tells the callers to treat the value as free text.
    return {};
}

// The control's settable properties as "Name=", for --set.
std::vector<std::string> settableNames() {
    std::vector<std::string> names;
    // The '=' is part of the word, so a completed name leaves the cursor where the value begins.
    for (const MemberInfo& m : dispatchMembers())
        if (m.kind == MemberKind::Property) names.push_back(std::string(m.name) + "=");
    return names;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    // The shells split this list at spaces again and the callers put it between single quotes
    // unescaped, so a word may hold neither a space nor a single quote.
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
    return out;
}

// Inside single quotes of a shell word.
std::string quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\'') {
            // A single quote cannot be escaped inside single quotes: this closes the word, adds an
            // escaped quote and opens it again, so it's becomes it'\''s.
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
        // Alias and name joined by '|' form one case pattern, so either spelling as the previous
        // word selects the same arm.
        const std::string words = n.alias.empty() ? n.name : n.alias + "|" + n.name;
        if (takesFile(n)) {
            files.push_back(words);
        } else if (n.name == "--set") {
            // The name and its '=', then the value: no space after it.
            cases += "        " + words + ")\n            COMPREPLY=($(compgen -W '" + joined(settableNames()) +
                     "' -- \"$cur\"))\n            compopt -o nospace 2>/dev/null\n            return 0 ;;\n";
        } else if (const std::vector<std::string> values = choices(n); !values.empty()) {
            cases += "        " + words + ")\n            COMPREPLY=($(compgen -W '" + joined(values) +
                     "' -- \"$cur\"))\n            return ;;\n";
        } else {
            free.push_back(words);
        }
    }
    std::string fileWords, freeWords;
    // These lists become case patterns in the script. An empty one would leave a bare ')', a
    // syntax error that stops the whole script from loading, so the tables need at least one
    // option of each kind; the same holds for the serve and verify lists below.
    for (const std::string& w : files) fileWords += (fileWords.empty() ? "" : "|") + w;
    for (const std::string& w : free) freeWords += (freeWords.empty() ? "" : "|") + w;
    std::vector<std::string> serveAll, serveValued;
    for (const OptionName& n : serve::serveOptionNames()) {
        serveAll.push_back(n.name);
        if (n.takesValue) serveValued.push_back(n.name);
    }
    std::string serveValueWords;
    for (const std::string& w : serveValued) serveValueWords += (serveValueWords.empty() ? "" : "|") + w;
    // kestrin verify: its options, and files for the rest.
    std::vector<std::string> verifyAll;
    std::string verifyValueWords;
    for (const OptionName& n : verify::verifyOptionNames()) {
        verifyAll.push_back(n.name);
        // --expect-file is left out of the arm that returns without suggestions, so its value
        // falls through to the file names offered for words not starting with '-'.
        if (n.takesValue && n.name != "--expect-file") {
            verifyValueWords += (verifyValueWords.empty() ? "" : "|") + n.name;
        }
    }
    // The subcommand blocks come first and return, so the main options never mix with theirs. They
    // ask for a word position above 1 because the first word may still be in typing, and is then
    // completed as serve or verify near the end. Within each block the previous word is tested
    // before a leading '-', so that an option's value is not taken for another option. With "-o
    // default", readline's own file completion steps in where COMPREPLY stays empty.
    return "# bash completion for kestrin (made from its option table)\n"
           "_kestrin() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
           "    if [[ \"${COMP_WORDS[1]}\" == serve && $COMP_CWORD -gt 1 ]]; then\n"
           "        case \"$prev\" in\n"
           "            " + serveValueWords + ")\n"
           "                return ;;\n"
           "        esac\n"
           "        COMPREPLY=($(compgen -W '" + joined(serveAll) + "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    if [[ \"${COMP_WORDS[1]}\" == verify && $COMP_CWORD -gt 1 ]]; then\n"
           "        case \"$prev\" in\n"
           "            " + verifyValueWords + ")\n"
           "                return ;;\n"
           "        esac\n"
           "        if [[ \"$cur\" == -* ]]; then\n"
           "            COMPREPLY=($(compgen -W '" + joined(verifyAll) + "' -- \"$cur\"))\n"
           "        else\n"
           "            COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "        fi\n"
           "        return\n"
           "    fi\n"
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
           "    elif [[ $COMP_CWORD -eq 1 ]]; then\n"
           "        COMPREPLY=($(compgen -W 'serve verify' -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -o default -F _kestrin kestrin\n";
}

namespace {

// The _arguments specs of options: name[summary]:VALUE:action.
std::string zshSpecs(const std::vector<OptionName>& names) {
    std::string out;
    for (const OptionName& n : names) {
        std::string summary;
        for (char c : n.summary) {
            // Brackets enclose the summary and colons separate the fields of a spec, so a literal
            // one needs a backslash: "a:b" becomes "a\:b".
            if (c == '[' || c == ']' || c == ':' || c == '\\') summary += '\\';
            summary += c;
        }
        std::string action;
        if (n.takesValue) {
            std::string valueName;
            for (char c : n.valueName) {
                // The value name stands between colons, outside the brackets, so brackets need no
                // escape here.
                if (c == ':' || c == '\\') valueName += '\\';
                valueName += c;
            }
            action = ":" + valueName + ":";
            if (takesFile(n)) {
                action += "_files";
            } else if (n.name == "--set") {
                action.append("(").append(joined(settableNames())).append(")");
            } else if (const std::vector<std::string> values = choices(n); !values.empty()) {
                action.append("(").append(joined(values)).append(")");
            } else {
                // A lone space as the action tells _arguments that a value is required but has no
                // matches to offer.
                action += " ";
            }
        }
        for (const std::string& name : {n.alias, n.name}) {
            if (name.empty()) continue;
            // Each spec ends in a line continuation, so the caller must follow the result with one
            // more argument. An option -x/--ex taking a FILE gives two specs,
            // '-x[...]:FILE:_files' and '--ex[...]:FILE:_files'.
            out += "  '" + quoted(name + "[" + summary + "]" + action) + "' \\\n";
        }
    }
    return out;
}

}  // namespace

std::string zshCompletion() {
    // The closing '*' specs end the continued lines of zshSpecs and cover the words that are not
    // options: nothing for serve, files for verify, the two subcommands otherwise. CURRENT > 2
    // leaves the subcommand word itself to the last block while it is typed.
    return "#compdef kestrin\n# zsh completion for kestrin (made from its option table)\n"
           "if (( CURRENT > 2 )) && [[ ${words[2]} == serve ]]; then\n"
           "_arguments -s \\\n" +
           zshSpecs(serve::serveOptionNames()) +
           "  '*: :'\n"
           "return\n"
           "fi\n"
           "if (( CURRENT > 2 )) && [[ ${words[2]} == verify ]]; then\n"
           "_arguments -s \\\n" +
           zshSpecs(verify::verifyOptionNames()) +
           "  '*:FILE:_files'\n"
           "return\n"
           "fi\n"
           "_arguments -s \\\n" +
           zshSpecs(optionNames()) + "  '*:MESSAGE, serve or verify:(serve verify)'\n";
}

namespace {

// A fish line a option, under `condition`.
std::string fishLines(const std::vector<OptionName>& names, const std::string& condition) {
    std::string out;
    for (const OptionName& n : names) {
        // fish takes names without their dashes, so "--set" becomes "-l set"; a name must start
        // with "--" and an alias must be '-' and one letter. The condition goes in unescaped and
        // may hold no single quote.
        std::string line = "complete -c kestrin -n '" + condition + "' -l " + n.name.substr(2);
        if (!n.alias.empty()) line += " -s " + n.alias.substr(1);
        if (n.takesValue) {
            if (takesFile(n)) {
                // -r demands a value and -F allows files for it; -x, used below, demands a value
                // and keeps files out.
                line += " -r -F";
            } else if (n.name == "--set") {
                line += " -x -a '" + joined(settableNames()) + "'";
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

}  // namespace

std::string fishCompletion() {
    // The conditions keep the tables apart: main options are offered until serve or verify is on
    // the command line, and from then on those of that subcommand.
    return "# fish completion for kestrin (made from its option table)\n"
           "complete -c kestrin -n '__fish_use_subcommand' -a serve -d 'Serve Aztec Code symbols over HTTP'\n"
           "complete -c kestrin -n '__fish_use_subcommand' -a verify -d 'Read pictures of symbols back'\n" +
           fishLines(optionNames(), "not __fish_seen_subcommand_from serve verify") +
           fishLines(serve::serveOptionNames(), "__fish_seen_subcommand_from serve") +
           fishLines(verify::verifyOptionNames(), "__fish_seen_subcommand_from verify");
}

}  // namespace kestrin::cli
