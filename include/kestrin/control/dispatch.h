// The control's interface as a dispatch table: the 39 members of RKestrin
// by name and by position (1-based, interface order), each callable with
// Variant arguments, so that a scripting host or a command line reaches
// every property and method by its interface name.
//
// Names are matched without regard to case, as automation hosts do.
// Arguments convert to the member's parameter types by the Variant rules
// (variant.h); colour properties also take a text "#RRGGBB".  Bitstrings
// cross as texts of '0' and '1' (their m_value), arrays as Variant arrays;
// a method's by-reference parameters that it changes (createCodewords' bs,
// ReedSolomon's wd) are written back into the argument vector.  Errors:
// InvalidArgument for an unknown name or position, a wrong argument count,
// a get or let that the member does not have; TypeMismatch and Overflow
// from the conversions; and whatever the member itself raises.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "kestrin/control/rkestrin.h"
#include "kestrin/runtime/variant.h"

namespace kestrin {

enum class MemberKind {
    Method,            // called with arguments, may return a value
    Property,          // get and let
    ReadOnlyProperty,  // get only
};

enum class InvokeKind { Method, PropertyGet, PropertyLet };

struct MemberInfo {
    int16_t position;  // 1..39
    std::string_view name;
    MemberKind kind;
    int16_t arguments;           // methods: parameter count; properties: 0
    std::string_view signature;  // e.g. "setSize(w As Integer, h As Integer)"
};

inline constexpr int16_t DISPATCH_MEMBER_COUNT = 39;

// The table in interface order: dispatchMembers()[i].position == i + 1.
const std::array<MemberInfo, DISPATCH_MEMBER_COUNT>& dispatchMembers();

// The member of that name (any case) or position; InvalidArgument otherwise.
const MemberInfo& findMember(std::string_view name);
const MemberInfo& findMember(int16_t position);

// Calls a member.  PropertyGet takes no arguments and returns the value;
// PropertyLet takes exactly one and returns Empty; Method takes the
// member's arguments and returns its result (Empty for none).
runtime::Variant invoke(RKestrin& control, const MemberInfo& member, InvokeKind kind,
                        std::vector<runtime::Variant>& args);
runtime::Variant invoke(RKestrin& control, std::string_view name, InvokeKind kind,
                        std::vector<runtime::Variant>& args);

// Shorthands.
runtime::Variant getProperty(RKestrin& control, std::string_view name);
void letProperty(RKestrin& control, std::string_view name, const runtime::Variant& value);
runtime::Variant callMethod(RKestrin& control, std::string_view name,
                            std::vector<runtime::Variant> args = {});

// A command-line assignment "NAME=VALUE": lets the property NAME from the
// text VALUE (everything after the first '=').  InvalidArgument when there
// is no '=' or no name.
void applyAssignment(RKestrin& control, std::string_view assignment);

// A colour from a text "#RRGGBB" (hex digits, any case) or any number the
// Variant rules accept; TypeMismatch otherwise, Overflow for a number
// outside the 32-bit range.
OleColor colorFromVariant(const runtime::Variant& value);

}  // namespace kestrin
