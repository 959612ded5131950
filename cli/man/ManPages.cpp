// SPDX-License-Identifier: MIT
// Manual pages in roff from the command's CLI11 definitions.
#include <cctype>
#include <sstream>
#include <utility>
#include <vector>

#include "Docs.h"
#include "OptionFacts.h"

namespace docs {
namespace {

// Text safe in roff: backslashes and hyphens escaped, no line starting
// with a control character.
std::string Roff(const std::string& text) {
    std::string out;
    // True at first, because the text may be placed at the start of a line.
    bool lineStart = true;
    for (const char c : text) {
        // The escape prints nothing, but keeps roff from taking the line as a request.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Bold and Italic escape their text themselves, so callers pass it plain; a result put through
// Roff again would show its font codes as text.
std::string Bold(const std::string& text) { return "\\fB" + Roff(text) + "\\fR"; }
std::string Italic(const std::string& text) { return "\\fI" + Roff(text) + "\\fR"; }

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The value's name as --help shows it, without the checks that follow it.
std::string ValueName(const CLI::Option& option) {
    const std::string type = option.get_type_name();
    // A type name of TEXT:CHECK gives TEXT; without a colon, find returns npos and the whole name
    // is kept.
    return type.substr(0, type.find(':'));
}

std::string OptionTerm(const CLI::Option& option) {
    if (option.get_positional()) return Italic(option.get_name(true));
    std::string term;
    for (const auto& spelling : Spellings(option)) term += (term.empty() ? "" : ", ") + Bold(spelling);
    // The value's name follows once, after the last spelling, as in "-o, --output TEXT".
    if (!IsFlag(option)) term += " " + Italic(ValueName(option));
    return term;
}

std::string OptionText(const CLI::Option& option) {
    // The text is put together plain and escaped once at the end, where the closing full stop is
    // added too; descriptions therefore come without one.
    std::string text = option.get_description();
    if (const auto choices = Choices(option); !choices.empty()) {
        text += ". One of:";
        for (const auto& choice : choices) text += " " + choice;
    }
    if (!option.get_default_str().empty()) text += ". Default: " + option.get_default_str();
    // A required positional already stands in the synopsis, so it is not marked again here.
    if (option.get_required() && !option.get_positional()) text += ". Required";
    return Roff(text) + ".";
}

// `jpm render [OPTIONS] FILE -o TEXT`: required options named, the rest as [OPTIONS].
std::string Synopsis(const CLI::App& command, const std::string& invocation) {
    std::string line = Bold(invocation) + " [" + Italic("OPTIONS") + "]";
    for (const auto* option : VisibleOptions(command)) {
        if (!option->get_required()) continue;
        if (option->get_positional()) {
            line += " " + Italic(option->get_name(true));
            // An argument that accepts several values is shown as "FILE...".
            if (option->get_items_expected_max() > 1) line += "...";
        } else {
            // One spelling is enough in the synopsis; the list must not be empty, since front()
            // needs an element.
            line += " " + Bold(Spellings(*option).front());
            if (!IsFlag(*option)) line += " " + Italic(ValueName(*option));
        }
    }
    return line;
}

// The footer of --help as the manual pages use it: under "Examples:" a
// command at two spaces and what it does at six, under "Exit status:" a code
// and its meaning, and any other text for the description.
struct Footer {
    std::string prose;
    std::vector<std::pair<std::string, std::string>> examples;
    std::vector<std::pair<std::string, std::string>> exitCodes;
};

std::string Trimmed(const std::string& text) {
    // Cuts leading spaces only; a line of nothing but spaces becomes empty.
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string{} : text.substr(first);
}

Footer SplitFooter(const std::string& text) {
    Footer footer;
    // The part holds until the next heading line, and text before the first heading is prose. The
    // order of the tests below matters: a six-space line also meets the plain example test, so it
    // has to be tried first.
    enum class Part { Prose, Examples, ExitStatus } part = Part::Prose;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line == "Examples:") {
            part = Part::Examples;
        } else if (line == "Exit status:") {
            part = Part::ExitStatus;
        } else if (line.empty()) {
            // A blank line is dropped without ending the part it stands in.
            continue;
        } else if (part == Part::Examples && line.starts_with("      ") && !footer.examples.empty()) {
            // Effects that run over several lines are joined with single spaces. A six-space line
            // with no example before it is taken as a command instead.
            footer.examples.back().second += (footer.examples.back().second.empty() ? "" : " ") + Trimmed(line);
        } else if (part == Part::Examples) {
            footer.examples.emplace_back(Trimmed(line), "");
        } else if (part == Part::ExitStatus) {
            const std::string entry = Trimmed(line);
            // The first space ends the code: "  2  bad usage" splits into "2" and "bad usage". An
            // entry without a space keeps an empty meaning.
            const auto gap = entry.find(' ');
            footer.exitCodes.emplace_back(entry.substr(0, gap),
                                          gap == std::string::npos ? "" : Trimmed(entry.substr(gap)));
        } else {
            // Each prose line keeps its newline, so the macro written after the prose starts on a
            // line of its own, as roff requires.
            footer.prose += line + "\n";
        }
    }
    return footer;
}

void FooterSections(std::ostringstream& page, const Footer& footer) {
    // A list without entries writes no heading, so a page has no empty sections.
    if (!footer.exitCodes.empty()) {
        page << ".SH EXIT STATUS\n";
        for (const auto& [code, meaning] : footer.exitCodes)
            page << ".TP\n" << Bold(code) << "\n" << Roff(meaning) << ".\n";
    }
    if (!footer.examples.empty()) {
        page << ".SH EXAMPLES\n";
        // Between .nf and .fi roff leaves the lines unfilled, so a command is not rewrapped; its
        // effect follows outside the indent as ordinary text.
        for (const auto& [command, effect] : footer.examples)
            page << ".PP\n.RS 4\n.nf\n" << Roff(command) << "\n.fi\n.RE\n" << Roff(effect) << ".\n";
    }
}

void OptionsSection(std::ostringstream& page, const CLI::App& command) {
    page << ".SH OPTIONS\n";
    // The .TP macro takes the next line as the tag and what follows as its indented body, so the
    // term has to stay on one line.
    for (const auto* option : VisibleOptions(command))
        page << ".TP\n" << OptionTerm(*option) << "\n" << OptionText(*option) << "\n";
}

void Heading(std::ostringstream& page, const std::string& name, const std::string& version,
             const std::string& summary) {
    // Upper case is for the title only: jpm-render becomes JPM\-RENDER there and keeps its case
    // under NAME.
    page << ".TH " << Roff(Upper(name)) << " 1 \"\" \"jpm " << Roff(version)
         << "\" \"User Commands\"\n"
         << ".SH NAME\n"
         << Roff(name) << " \\- " << Roff(summary) << "\n";
}

ManPage SubcommandPage(const CLI::App& app, const CLI::App& command, const std::string& version) {
    // The page's name joins the two with a hyphen, as in jpm-render, while the synopsis shows them
    // with a space, as they are typed.
    const std::string name = app.get_name() + "-" + command.get_name();
    std::ostringstream page;
    Heading(page, name, version, command.get_description());
    page << ".SH SYNOPSIS\n" << Synopsis(command, app.get_name() + " " + command.get_name()) << "\n";
    page << ".SH DESCRIPTION\n" << Roff(command.get_description()) << ".\n";
    // Split once and used in two places: the prose joins the description, while exit codes and
    // examples come after the options.
    const Footer footer = SplitFooter(command.get_footer());
    if (!footer.prose.empty()) page << ".PP\n" << Roff(footer.prose);
    OptionsSection(page, command);
    FooterSections(page, footer);
    page << ".SH SEE ALSO\n" << Bold(app.get_name()) << "(1)\n";
    return {name + ".1", page.str()};
}

ManPage CommandPage(const CLI::App& app, const std::string& version) {
    std::ostringstream page;
    Heading(page, app.get_name(), version, app.get_description());
    page << ".SH SYNOPSIS\n"
         << Bold(app.get_name()) << " " << Italic("COMMAND") << " [" << Italic("OPTIONS") << "]\n";
    page << ".SH DESCRIPTION\n" << Roff(app.get_description()) << ".\n";
    const Footer footer = SplitFooter(app.get_footer());
    if (!footer.prose.empty()) page << ".PP\n" << Roff(footer.prose);
    page << ".SH COMMANDS\n";
    for (const auto* command : Subcommands(app))
        page << ".TP\n"
             << Bold(command->get_name()) << "\n"
             << Roff(command->get_description()) << "; see " << Bold(app.get_name() + "-" + command->get_name())
             << "(1).\n";
    OptionsSection(page, app);
    FooterSections(page, footer);
    page << ".SH SEE ALSO\n";
    // Empty for the first entry, so that commas fall only between entries.
    std::string separator;
    for (const auto* command : Subcommands(app)) {
        page << separator << Bold(app.get_name() + "-" + command->get_name()) << "(1)";
        separator = ",\n";
    }
    // The loop leaves its last entry without a line end, which is added here.
    page << "\n";
    return {app.get_name() + ".1", page.str()};
}

}  // namespace

std::vector<ManPage> ManPages(const CLI::App& app, const std::string& version) {
    // The command's own page comes first and is made even when there are no subcommands.
    std::vector<ManPage> pages{CommandPage(app, version)};
    for (const auto* command : Subcommands(app)) pages.push_back(SubcommandPage(app, *command, version));
    return pages;
}

}  // namespace docs
