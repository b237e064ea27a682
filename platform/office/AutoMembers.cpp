/*
 * Binds the arguments of an automation call to a member's named parameters and reports each
 * failure as an EOleException, with a kind and a message that starts with the member's name.
 * BindArgs fills the slots in order: positional arguments first, then named ones matched without
 * regard to letter case, then a check that the leading required slots are set. TBoundArgs
 * accessors then read one slot each. Only Int falls back to a default; the other accessors treat a
 * missing or mistyped slot as a type mismatch. IsMember, UnknownMember, Fail and SaveFile give
 * member dispatch code one way to match names and raise errors.
 */
#include "platform/office/AutoMembers.h"

#include "platform/Paths.h"
#include "platform/AtomicFile.h"
#include "platform/SysUtils.h"

namespace kv::office {

namespace {

// The message counts arguments from one: slot I = 0 is reported as "argument 1".
[[noreturn]] void WrongType(const std::string &Member, size_t I, const char *Want) {
  throw EOleException(TOleError::TypeMismatch, Member + ": argument " + std::to_string(I + 1) + " must be " + Want);
}

[[noreturn]] void BadName(const std::string &Text) { throw EOleException(TOleError::UnknownName, Text); }

}  // namespace

// An unset slot gives Default, but a set slot of any other type throws. A wrong type is therefore
// never replaced by the default.
int TBoundArgs::Int(size_t I, int Default) const {
  if (!Given(I))
    return Default;
  if (FValues[I]->Type() == TVarType::Integer)
    return FValues[I]->AsInteger();
  WrongType(FMember, I, "a number");
}

// Text, Object and Array take no default, so a missing argument is reported as a type mismatch,
// not as a count error.
const std::string &TBoundArgs::Text(size_t I) const {
  if (Given(I) && FValues[I]->Type() == TVarType::String)
    return FValues[I]->AsString();
  WrongType(FMember, I, "a text");
}

std::shared_ptr<IDispatch> TBoundArgs::Object(size_t I) const {
  // A Dispatch variant holding a null pointer is refused like any other wrong type.
  if (Given(I) && FValues[I]->Type() == TVarType::Dispatch && FValues[I]->AsDispatch())
    return FValues[I]->AsDispatch();
  WrongType(FMember, I, "an object");
}

const TVariantArray2D &TBoundArgs::Array(size_t I) const {
  if (Given(I) && FValues[I]->Type() == TVarType::Array2D)
    return FValues[I]->AsArray();
  WrongType(FMember, I, "a two-dimensional array");
}

// Required counts leading parameters only: slots 0 to Required-1 must each be set, by position or
// by name.
TBoundArgs BindArgs(const std::string &Member, std::initializer_list<const char *> Params, size_t Required,
                    const TOleArgs &Args, const TNamedArgs &Named) {
  const std::vector<const char *> names(Params);
  std::vector<const TOleVariant *> values(names.size(), nullptr);
  // Named arguments are counted before any placing. With three parameters, two positional plus two
  // named arguments (4 > 3) throw BadParamCount even if a name is unknown.
  const size_t given = Args.size() + Named.size();
  if (given > names.size())
    throw EOleException(TOleError::BadParamCount, Member + ": too many arguments (" + std::to_string(given) +
                                                      " given, at most " + std::to_string(names.size()) + " taken)");
  for (size_t a = 0; a < Args.size(); ++a)
    values[a] = &Args[a];
  for (const TNamedArg &arg : Named) {
    size_t p = 0;
    while (p < names.size() && !SameText(arg.Name, names[p]))
      ++p;
    if (p == names.size())
      BadName(Member + ": no parameter named \"" + arg.Name + "\"");
    // A name that matches a slot already filled by position also counts as given twice. With
    // Params {"Name","Size"}, one positional argument and a named "name" throws this error.
    if (values[p])
      BadName(Member + ": parameter \"" + names[p] + "\" given twice");
    values[p] = &arg.Value;
  }
  // This check runs after the named pass, so a required parameter may be supplied by name.
  for (size_t p = 0; p < Required; ++p)
    if (!values[p])
      throw EOleException(TOleError::BadParamCount, Member + ": parameter \"" + names[p] + "\" is required");
  return TBoundArgs(Member, std::move(values));
}

bool IsMember(const std::string &Name, const char *Member) { return SameText(Name, Member); }

void UnknownMember(const std::string &Object, const std::string &Name) {
  BadName(Object + ": unknown name \"" + Name + "\"");
}

void Fail(const std::string &Text) { throw EOleException(TOleError::Exception, Text); }

void SaveFile(const std::string &Member, const std::string &FileName, const std::string &Data) {
  // An empty name and a failed write give the same message.
  if (FileName.empty() || !WriteFileAtomic(FileName, Data))
    Fail(Member + ": cannot create file \"" + FileName + "\"");
}

}  // namespace kv::office
