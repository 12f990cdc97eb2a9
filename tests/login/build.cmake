hox_test(login_test SOURCES login_test.cpp LIBS hox_login)
