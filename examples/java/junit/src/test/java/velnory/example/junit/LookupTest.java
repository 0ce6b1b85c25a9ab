package velnory.example.junit;

import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.extension.ExtendWith;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import velnory.Expect;
import velnory.Terminal;
import velnory.junit.VelnoryExtension;

@ExtendWith(VelnoryExtension.class)
class LookupTest {
    @BeforeEach
    void toTheLookup(Terminal t) {
        SignOn.as(t, "demo", "demo");
        t.type("1", 21, 7, true);
        t.press("[enter]");
        Expect.that(t).hasText("Customer Lookup").acceptsInput();
    }

    @ParameterizedTest
    @CsvSource({"100001, Ada Lindqvist", "100002, Bruno Okafor", "100003, Chen Mei", "100005, Emil Hartmann"})
    void findsEachCustomer(String number, String name, Terminal t) {
        t.type(number, 5, 28, true);
        t.press("[enter]");
        Expect.that(t).hasText("Customer " + number + " found.");
        Expect.that(t).hasText(name);
    }

    @Test
    void anUnknownNumberIsNotFound(Terminal t) {
        t.type("999999", 5, 28, true);
        t.press("[enter]");
        Expect.that(t).hasText(Pattern.compile("Customer \\d{6} not found\\."));
    }

    @Test
    void theFirstCustomersScreen(Terminal t) {
        t.type("100001", 5, 28, true);
        t.press("[enter]");
        Expect.that(t).hasText("Customer 100001 found.");
        Expect.that(t).matchesScreen("customer-100001");  // src/test/resources/__screens__/customer-100001.txt
    }
}
