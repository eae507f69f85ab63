// The Object constructor, its statics and the Object prototype.
#include "js_fixture.h"

namespace {

using JSObjectStatics = JSLibTest;

// A descriptor map {name: {value: v}} with the attribute names given.
RValue DescriptorMap(const char* name, double value, std::initializer_list<const char*> trueAttributes) {
  // Builds the two levels defineProperties and create read: the outer map names the property, the
  // inner object describes it.
  KXObjectBase* desc = JSLibTest::NewObject(g_JSObjectModel.objectPrototype);
  desc->AddReal("value", value, 7);
  // Attributes not listed are left out, not stored as false, so the tests also cover how an absent
  // attribute is read. With an empty list the new property ends up with flags 0; with "enumerable"
  // it gets just that flag.
  for (const char* a : trueAttributes) desc->AddBool(a, true, 7);
  KXObjectBase* map = JSLibTest::NewObject(g_JSObjectModel.objectPrototype);
  map->AddObject(name, desc, 7);
  return JSLibTest::ObjectValue(map);
}

TEST_F(JSObjectStatics, Create) {
  RValue object = Global("Object");
  // An explicit null is accepted as the prototype and gives an object with no prototype link,
  // while the number 5 below is neither object nor null and is refused.
  auto bare = Call(object, "create", {RValue_OfKind(KIND_NULL)});
  ASSERT_EQ(bare.thrown, "");
  EXPECT_EQ(bare.value.pObj->m_prototype, nullptr);
  EXPECT_EQ(Call(object, "create", {Number(5)}).thrown, "TypeError: NoMessage");

  KXObjectBase* p = NewObject(g_JSObjectModel.objectPrototype);
  auto made = Call(object, "create", {ObjectValue(p), DescriptorMap("x", 1, {})});
  // Stops here on an error, since the lines below dereference the returned object.
  ASSERT_EQ(made.thrown, "");
  EXPECT_EQ(made.value.pObj->m_prototype, p);
  // Own reads the object's own cell together with its flags, which a script-level Get would not
  // separate from an inherited value.
  const RValue x = Own(made.value.pObj, "x");
  EXPECT_EQ(x.val, 1);
  EXPECT_EQ(x.flags, 0u) << "not writable, enumerable or configurable";
  // A missing own property reads as KIND_UNSET at this level, whereas the script-level calls
  // answer KIND_UNDEFINED.
  EXPECT_EQ(Own(p, "x").Kind(), uint32_t(KIND_UNSET)) << "p is unchanged";
}

TEST_F(JSObjectStatics, KeysNamesAndDescriptors) {
  RValue object = Global("Object");
  KXObjectBase* o = NewObject(g_JSObjectModel.objectPrototype);
  o->AddReal("a", 1, 7);
  o->AddReal("b", 2, 7);
  // Flags 6 lack the enumerable bit that 7 has, so keys must skip this one while
  // getOwnPropertyNames lists it.
  o->AddReal("hidden", 3, 6);
  EXPECT_EQ(Elements(Call(object, "keys", {ObjectValue(o)}).value), "a,b");
  EXPECT_EQ(Elements(Call(object, "getOwnPropertyNames", {ObjectValue(o)}).value), "a,b,hidden");
  auto desc = Call(object, "getOwnPropertyDescriptor", {ObjectValue(o), Text("hidden")});
  EXPECT_EQ(Get(desc.value, "value").val, 3);
  // JS_ToBoolean needs an address, so the result is stored over desc.value. The descriptor is gone
  // from the variable afterwards, which is why "value" is read from it first.
  EXPECT_FALSE(JS_ToBoolean(&(desc.value = Get(desc.value, "enumerable"))));
  EXPECT_EQ(Call(object, "getOwnPropertyDescriptor", {ObjectValue(o), Text("none")}).value.Kind(),
            uint32_t(KIND_UNDEFINED));
  EXPECT_EQ(Call(object, "getPrototypeOf", {ObjectValue(o)}).value.pObj, g_JSObjectModel.objectPrototype);
  // NewObject without an argument makes an object with no prototype, and that is reported as null.
  EXPECT_EQ(Call(object, "getPrototypeOf", {ObjectValue(NewObject())}).value.Kind(), uint32_t(KIND_NULL));
  EXPECT_EQ(Call(object, "keys", {Text("s")}).thrown, "TypeError: NoMessage");
  // Array elements written by literals are enumerable; "length" is not.
  RValue literal = ArrayOf({Number(4), Number(5)});
  // Writes the flags straight into the element store. The bound has to match the two elements
  // given to ArrayOf.
  for (int i = 0; i < 2; ++i) JS_ArrayElementStore(literal.pObj)->m_slots[i].flags = 7;
  EXPECT_EQ(Elements(Call(object, "keys", {literal}).value), "0,1");
  EXPECT_EQ(Elements(Call(object, "getOwnPropertyNames", {literal}).value), "length,0,1");
}

TEST_F(JSObjectStatics, DefinePropertySealAndFreeze) {
  RValue object = Global("Object");
  KXObjectBase* o = NewObject(g_JSObjectModel.objectPrototype);
  o->AddReal("x", 5, 7);
  // Holds a value and no attributes. x began with flags 7, yet is expected to end with 0; the
  // refusal checked below depends on that.
  RValue desc = ObjectValue(NewObject(g_JSObjectModel.objectPrototype));
  desc.pObj->AddReal("value", 1, 7);
  // defineProperty hands back the same object it was given, not a copy.
  ASSERT_EQ(Call(object, "defineProperty", {ObjectValue(o), Text("x"), desc}).value.pObj, o);
  EXPECT_EQ(Own(o, "x").val, 1);
  EXPECT_EQ(Own(o, "x").flags, 0u);
  // Redefining the now fixed property with another value is refused.
  RValue other = ObjectValue(NewObject(g_JSObjectModel.objectPrototype));
  other.pObj->AddReal("value", 2, 7);
  EXPECT_EQ(Call(object, "defineProperty", {ObjectValue(o), Text("x"), other}).thrown, "TypeError: NoMessage");
  // The descriptor itself must be an object; a number is refused before y matters.
  EXPECT_EQ(Call(object, "defineProperty", {ObjectValue(o), Text("y"), Number(1)}).thrown, "TypeError: NoMessage");

  KXObjectBase* f = NewObject(g_JSObjectModel.objectPrototype);
  f->AddReal("v", 1, 7);
  f->AddObject("acc", JS_CreateAccessor(nullptr, nullptr), 7);  // an accessor freezes too
  // Checked before freezing too, so that the 1 after freeze shows a change and not a constant
  // answer.
  EXPECT_EQ(Call(object, "isFrozen", {ObjectValue(f)}).value.val, 0);
  ASSERT_EQ(Call(object, "freeze", {ObjectValue(f)}).thrown, "");
  EXPECT_EQ(Call(object, "isFrozen", {ObjectValue(f)}).value.val, 1);
  EXPECT_EQ(Call(object, "isSealed", {ObjectValue(f)}).value.val, 1);
  EXPECT_EQ(Call(object, "isExtensible", {ObjectValue(f)}).value.val, 0);
  const RValue nine = Number(9);
  // The refused write still returns RESULT_DONE, so the result code cannot show whether it took
  // effect; the value has to be read back.
  EXPECT_EQ(JS_Object_Put(f, &nine, "v", false), RESULT_DONE);
  EXPECT_EQ(Own(f, "v").val, 1) << "a frozen property keeps its value, silently";
  // Adding a property to the frozen object is dropped just as silently, leaving no own cell for w.
  EXPECT_EQ(JS_Object_Put(f, &nine, "w", false), RESULT_DONE);
  EXPECT_EQ(Own(f, "w").Kind(), uint32_t(KIND_UNSET));

  // Sealing and freezing part ways here: a sealed object counts as sealed but not frozen while a
  // property is still writable, so the write of 9 goes through.
  KXObjectBase* s = NewObject(g_JSObjectModel.objectPrototype);
  s->AddReal("v", 1, 7);
  Call(object, "seal", {ObjectValue(s)});
  EXPECT_EQ(Call(object, "isSealed", {ObjectValue(s)}).value.val, 1);
  EXPECT_EQ(Call(object, "isFrozen", {ObjectValue(s)}).value.val, 0);
  EXPECT_EQ(JS_Object_Put(s, &nine, "v", false), RESULT_DONE);
  EXPECT_EQ(Own(s, "v").val, 9) << "sealed stays writable";
  KXObjectBase* p = NewObject(g_JSObjectModel.objectPrototype);
  Call(object, "preventExtensions", {ObjectValue(p)});
  // Asks the C++ object directly, so the check doesn't rest on the isExtensible built-in.
  EXPECT_FALSE(p->IsExtensible());
}

TEST_F(JSObjectStatics, DefinePropertiesDefinesAllOrReportsTheFirstRefusal) {
  RValue object = Global("Object");
  KXObjectBase* o = NewObject(g_JSObjectModel.objectPrototype);
  ASSERT_EQ(Call(object, "defineProperties", {ObjectValue(o), DescriptorMap("a", 3, {"enumerable"})}).thrown, "");
  EXPECT_EQ(Own(o, "a").val, 3);
  EXPECT_EQ(Own(o, "a").flags, uint32_t(FLAG_ENUMERABLE));
  EXPECT_EQ(Call(object, "defineProperties", {ObjectValue(o), Text("x")}).thrown, "TypeError: NoMessage");
  // A map whose entry is no descriptor defines nothing.
  KXObjectBase* bad = NewObject(g_JSObjectModel.objectPrototype);
  // The entry b is the number 1 where a descriptor object is needed.
  bad->AddReal("b", 1, 7);
  EXPECT_EQ(Call(object, "defineProperties", {ObjectValue(o), ObjectValue(bad)}).thrown, "TypeError: NoMessage");
  EXPECT_EQ(Own(o, "b").Kind(), uint32_t(KIND_UNSET));
}

TEST_F(JSObjectStatics, PrototypeMethods) {
  KXObjectBase* o = NewObject(g_JSObjectModel.objectPrototype);
  o->AddReal("own", 1, 7);
  o->AddReal("quiet", 1, 6);
  RValue value = ObjectValue(o);
  EXPECT_EQ(Str(Call(value, "toString").value), "[object Object]");
  EXPECT_EQ(Str(Call(ArrayOf({}), "toString").value), "") << "an array joins";
  // Borrows the method from the object prototype and passes the array as this. Calling toString on
  // the array itself finds the joining version, as the line above shows.
  EXPECT_EQ(Str(CallFunction(Get(ObjectValue(g_JSObjectModel.objectPrototype), "toString"), ArrayOf({}), {}).value),
            "[object Array]");
  // The prototype's own class name is "[[Object]]" with its brackets, and the text wraps it in
  // another pair.
  EXPECT_EQ(Str(Call(ObjectValue(g_JSObjectModel.objectPrototype), "toString").value), "[object [[Object]]]");
  EXPECT_EQ(Str(Call(value, "toLocaleString").value), "[object Object]");
  EXPECT_EQ(Call(value, "valueOf").value.pObj, o);
  EXPECT_EQ(Call(value, "hasOwnProperty", {Text("own")}).value.val, 1);
  // toString is reachable through the prototype but is not an own property, so the answer is 0.
  EXPECT_EQ(Call(value, "hasOwnProperty", {Text("toString")}).value.val, 0);
  // The kind is pinned as well as the value: this method answers with a real, while isPrototypeOf
  // answers an object argument with a bool.
  EXPECT_EQ(Call(value, "propertyIsEnumerable", {Text("own")}).value.Kind(), uint32_t(KIND_REAL));
  EXPECT_EQ(Call(value, "propertyIsEnumerable", {Text("own")}).value.val, 1);
  EXPECT_EQ(Call(value, "propertyIsEnumerable", {Text("quiet")}).value.val, 0);
  RValue proto = ObjectValue(g_JSObjectModel.objectPrototype);
  EXPECT_EQ(Call(proto, "isPrototypeOf", {value}).value.Kind(), uint32_t(KIND_BOOL));
  EXPECT_EQ(Call(proto, "isPrototypeOf", {value}).value.val, 1);
  EXPECT_EQ(Call(value, "isPrototypeOf", {proto}).value.val, 0);
  // For an argument that is no object the answer is 0 as a real, not a bool, so the kind depends
  // on the argument.
  auto number = Call(proto, "isPrototypeOf", {Number(3)});
  EXPECT_EQ(number.value.Kind(), uint32_t(KIND_REAL));
  EXPECT_EQ(number.value.val, 0);
}

TEST_F(JSObjectStatics, ConstructorLayout) {
  RValue object = Global("Object");
  EXPECT_EQ(Get(object, "length").val, 1);
  // Slot 0 of the constructor holds its prototype object; native code that peeks at that slot
  // relies on this position. The "constructor" check below covers the link back.
  EXPECT_EQ(object.pObj->PeekSlot(0)->pObj, g_JSObjectModel.objectPrototype);
  EXPECT_EQ(object.pObj->m_prototype, g_JSObjectModel.functionPrototype);
  EXPECT_EQ(g_JSObjectModel.functionPrototype->m_prototype, g_JSObjectModel.objectPrototype);
  EXPECT_EQ(Get(ObjectValue(g_JSObjectModel.objectPrototype), "constructor").pObj, object.pObj);
  EXPECT_STREQ(CallFunction(object, Undefined(), {}).value.pObj->m_className, "Object");
  auto wrapped = New("Object", {Number(3)});
  // A primitive argument is wrapped in the object of its own kind.
  EXPECT_STREQ(wrapped.value.pObj->m_className, "Number");
  // Null gives a fresh ordinary object, unlike Object.create, where null means no prototype.
  EXPECT_EQ(CallFunction(object, Undefined(), {RValue_OfKind(KIND_NULL)}).value.pObj->m_prototype,
            g_JSObjectModel.objectPrototype);
}

}  // namespace
